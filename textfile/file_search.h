// Finding files along the system's directories, testing what a path names,
// classifying path texts and creating directory trees. Paths are Windows
// paths.
#pragma once

// Size of the buffer locate_file fills.
constexpr int locate_file_buffer_size = 260;

// Looks for name, in this order: as given (relative to the current
// directory), in the host's base directory, the Windows directory, the
// System directory (these four accept only an entry without the hidden,
// system, directory, device and offline attributes), then anything of that
// name in the current directory and along PATH. Answers out (260 bytes),
// holding the path by which the file can be opened: the name itself when
// it holds '\', '/' or ':', else a directory joined with it, or for the
// last step the full path. Null when it is found nowhere (out then holds no
// usable path).
char *locate_file(const char *name, char *out);
// 0: path names nothing (or cannot be read; also a path ending in a
// separator other than a drive root); 1: a file; 2: a directory or an
// existing drive root ("C:\"). The current directory is never changed.
int path_kind(const char *path);
// The syntactic class of a path text: 0 bare name (or null), 1 relative
// with directories, 2 relative with '.' or '..' segments, 3 rooted on the
// current drive, 4 drive-qualified or network path.
int path_class(const char *path);
// Creates every directory along path (fewer than 128 characters), the last
// component too, ignoring creation failures. 1 when the path was processed
// (an empty path, a drive root or a bare "\\server\share" creates
// nothing); 0 for a network path that ends inside its server name.
int make_dir_path(const char *path);
