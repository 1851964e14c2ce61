// The host's account commands. Both take argv with the command word first:
//   passwd --base-dir DIR [--accounts BACKEND] NAME   sets NAME's password
//                                   (creating the account where it can)
//   check  --base-dir DIR [--accounts BACKEND] NAME   tells whether the
//                                   password is NAME's
// and read the password as one line from standard input (its LF or CR LF
// removed). BACKEND selects the back end as for serve (default: the ACCOUNTS
// key of the configuration, else the base directory's file). They work
// while the host is serving the same accounts.
#pragma once

// Exit status: 0 set, 1 refused (message on standard error), 2 usage error
// or a back end that cannot be set up.
int host_passwd_command(int argc, char **argv);

// accounts-init --base-dir DIR [--accounts BACKEND]: creates the default table
// of a postgresql: back end unless it exists. Exit status: 0 done (or
// nothing to create for another back end), 1 failed, 2 usage error.
int host_accounts_init_command(int argc, char **argv);

// Exit status: 0 the password is right, 1 it is not (or no password line
// could be read), 2 usage error, a back end that cannot be set up or one
// that could not be asked.
int host_check_command(int argc, char **argv);
