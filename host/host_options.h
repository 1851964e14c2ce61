// The host's command line: its commands, the options each one takes, and
// the usage texts made from them. One table of commands and one table of
// options (in host_commands.cpp and host_options.cpp) are the whole
// grammar; adding an option is one row naming the commands that take it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One bit per command, so an option row can name the commands taking it.
enum host_command_bit : unsigned {
  command_serve = 1u << 0,
  command_ctl = 1u << 1,
  command_passwd = 1u << 2,
  command_check = 1u << 3,
  command_accounts_init = 1u << 4,
  command_edit = 1u << 5,
  command_config = 1u << 6,
};

struct host_options {
  std::string base_dir;              // --base-dir DIR
  std::string config;                // --config FILE (default: DIR/HALVERN.INI with --base-dir, else the installed one)
  std::string host_name;             // --host-name NAME (serve; default: the machine's name)
  std::string keyset_password_file;  // --keyset-password-file FILE (serve)
  std::string accounts;              // --accounts BACKEND (serve, passwd, check)
  std::string user;                  // --user NAME (serve: the user to serve as)
  std::string pam_first_uid;         // --pam-first-uid UID (serve, passwd, check: pam:'s lowest uid)
  std::string pam_last_uid;          // --pam-last-uid UID (serve, passwd, check: pam:'s highest uid)
  std::string tls_port;              // --tls-port PORT (serve; default: the configuration's TLS_PORT, else off)
  std::string tls_cert;              // --tls-cert FILE (serve: PEM certificate chain)
  std::string tls_key;               // --tls-key FILE (serve: PEM private key)
  bool watch = false;                // --watch (ctl panel: keep showing it in the terminal)
  bool check = false;                // --check (config: only say what is wrong)
  std::vector<std::string> positional;  // the operands, in order
};

struct host_command {
  const char *name;
  unsigned bit;
  const char *operands;  // the operand synopsis, "" for none
  const char *summary;   // one line for the usage texts
  unsigned min_operands, max_operands;
  bool needs_base_dir;
  int (*run)(int argc, char **argv);  // argv[0] is the command word
};

// The commands, ended by a row with a null name.
extern const host_command host_commands[];

// The command of that name, or null.
const host_command *host_command_find(const char *name);

// Parses a command's argv (argv[0] is the command word; options and
// operands in any order, "--" ends the options). Answers -1 when the
// command should go on with *options filled; otherwise the exit status to
// end with at once: 0 after printing the command's usage for --help, 2
// after a one-line error and a hint on standard error.
int host_options_parse(int argc, char **argv, host_options *options);

// The usage of one command (its synopsis and options), or of the program
// (every command) when command is null.
void host_usage_print(std::FILE *out, const host_command *command);

// A command-line error: "halvern-host: TEXT" and the hint where to look,
// on standard error. Answers 2, the exit status for usage errors.
int host_usage_error(const host_command *command, const char *format, ...) __attribute__((format(printf, 2, 3)));
