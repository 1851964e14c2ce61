// halvern-host config [--base-dir DIR] [--config FILE] [--check]: the
// effective settings of section [HOST], one "KEY: value" line per key of
// the table, in its order, defaults included and secrets masked, after a
// first comment line naming the file read. With --check, nothing but the
// problems (an unreadable file, a bad value, an unknown key, a PAM key in
// a file that may not decide it); exit status 0 when there are none, 1
// otherwise.
#pragma once

int host_config_command(int argc, char **argv);
