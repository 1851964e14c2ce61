// The module's one setting: POPALIAS_FILE in section HALVERNW of the host's
// HALVERN.INI (key and section in any case, separator ':').
#pragma once

// Reads HALVERN.INI from the host's base directory and keeps the last
// POPALIAS_FILE value in alias_file_path. A missing file, section or key
// leaves the path unset; nothing is reported.
void read_configuration(void);
