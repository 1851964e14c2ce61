// The alias map: lets a user log in under another name than the account's.
// The file (POPALIAS_FILE as configured, else POPALIAS.HVN in the host's
// base directory) holds lines "name=value"; it is read afresh on every
// call, so edits take effect at the next login. A line is read in pieces
// of at most 255 characters; what a longer line holds beyond its first
// piece is dropped.
#pragma once

// Replaces user_name by the value of the first line whose name equals it
// ignoring case; at most size - 1 characters, terminated at size - 1.
// Leaves the buffer as it is when the file cannot be opened or no line
// matches.
void map_alias(char *user_name, int size);
