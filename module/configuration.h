// The module's settings, in section HALVERNW of the host's HALVERN.INI (key
// and section in any case, separator ':'):
//   POPALIAS_FILE             the alias file
//   MAX_SESSIONS              sessions at once (default 1000)
//   MAX_SESSIONS_PER_ADDRESS  sessions at once from one client address (20)
//   TRUSTED_ADDRESSES         addresses or networks (a.b.c.d or a.b.c.d/n,
//                             separated by commas or blanks; the key may
//                             repeat) exempt from the per-address cap and
//                             the login delay
//   LOGIN_DELAY_MAX           longest delay of a PASS after refused logins,
//                             in seconds (15; 0 turns the delay off)
//   LOGIN_DELAY_WINDOW        how long a refused login counts, in seconds
//                             (900)
//   LOGIN_NAMES               as-sent (default), lower or lower-domain: how
//                             a login name is folded before the alias map
//                             and the look-up
#pragma once

// Reads HALVERN.INI from the host's base directory: keeps the last
// POPALIAS_FILE value in alias_file_path and publishes the limits. A
// missing file, section or key leaves the defaults; a value that is not
// understood is reported to the host's event log and leaves its default.
void read_configuration(void);
