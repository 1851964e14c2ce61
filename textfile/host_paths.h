// Paths of files in the host's directories, asked of the host through
// get_host_info. A directory text of more than 127 characters gives an
// empty result (no such file can be opened), never a cut directory; with no
// host table (or no answer) the directory is empty and the result is the
// bare name.
#pragma once

// result holds the path of name in the host's base directory (index 8); it
// must hold 128 + the name's length + 1 bytes. Answers result.
char *host_base_path(char *result, const char *name);
// The same for the host's second directory (index 10).
char *host_second_path(char *result, const char *name);
