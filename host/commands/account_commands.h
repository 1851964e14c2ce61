// The host's account commands. Both take argv with the command word first:
//   passwd --base-dir DIR NAME   sets NAME's password (creating the account)
//   check  --base-dir DIR NAME   tells whether the password is NAME's
// and read the password as one line from standard input (its LF or CR LF
// removed). They work while the host is serving the same directory.
#pragma once

// Exit status: 0 set, 1 refused (message on standard error), 2 usage error.
int host_passwd_command(int argc, char **argv);

// Exit status: 0 the password is right, 1 it is not (or no password line
// could be read), 2 usage error.
int host_check_command(int argc, char **argv);
