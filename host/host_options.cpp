/*
 * Turns a command's argument vector into a host_options and prints the usage texts, both from the
 * same option table, so a row shows in the help of the commands that accept it. host_options_parse
 * finds the command, looks for --help, gives getopt_long the rows whose bit matches, stores what
 * it finds through pointers to members, and lastly checks the base directory and the operand
 * count. Values are stored as text without checking ranges or formats. getopt_long keeps its
 * position in global variables, so parses must not run at the same time.
 */
#include "host/host_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

// All bits are set, so the test against a command's bit succeeds for a command added later too.
constexpr unsigned every_command = ~0u;

// One option of the command line. An option with an argument stores it in
// `text`; a flag sets `flag`; the row with neither is --help.
struct option_row {
  const char *name;
  const char *argument;  // the argument's name in the usage, null for a flag
  unsigned commands;     // host_command_bit values of the commands taking it
  // This and flag name a member of host_options rather than an address, so the constant table can
  // fill whichever object the caller passes.
  std::string host_options::*text;
  bool host_options::*flag;
  const char *help;
};

const option_row option_rows[] = {
    {"base-dir", "DIR", command_serve | command_ctl | command_passwd | command_check | command_accounts_init |
     command_config, &host_options::base_dir, nullptr, "the host's base directory"},
    {"config", "FILE", command_serve | command_passwd | command_check | command_accounts_init | command_config,
     &host_options::config, nullptr,
     "the configuration file (default: HALVERN.INI in the base directory given with --base-dir, else "
     HALVERN_CONFIG_FILE ")"},
    {"host-name", "NAME", command_serve, &host_options::host_name, nullptr,
     "the host name the module announces (default: this machine's name)"},
    {"keyset-password-file", "FILE", command_serve, &host_options::keyset_password_file, nullptr,
     "give the module the TLS keyset password on the first line of FILE"},
    {"accounts", "BACKEND", command_serve | command_passwd | command_check | command_accounts_init,
     &host_options::accounts, nullptr,
     "where the accounts are: file, passwd-file:PATH, pam:SERVICE, postgresql:CONNINFO or ldap:URI (default: the "
     "configuration's ACCOUNTS, else file)"},
    {"pam-first-uid", "UID", command_serve | command_passwd | command_check, &host_options::pam_first_uid, nullptr,
     "pam: act only on accounts with a uid from UID up (default: the configuration's PAM_FIRST_UID, else 1000)"},
    {"pam-last-uid", "UID", command_serve | command_passwd | command_check, &host_options::pam_last_uid, nullptr,
     "pam: act only on accounts with a uid up to UID (default: the configuration's PAM_LAST_UID, else 59999)"},
    {"user", "NAME", command_serve, &host_options::user, nullptr,
     "bind port 106 as root, then serve as the user NAME (groups, group and user id)"},
    {"tls-port", "PORT", command_serve, &host_options::tls_port, nullptr,
     "also serve PopPass inside TLS on PORT (default: the configuration's TLS_PORT, else no TLS port)"},
    {"tls-cert", "FILE", command_serve, &host_options::tls_cert, nullptr,
     "the TLS port's PEM certificate chain, leaf first (default: a self-signed key made in the base directory)"},
    {"tls-key", "FILE", command_serve, &host_options::tls_key, nullptr,
     "the PEM private key of --tls-cert (not encrypted; it never leaves memory in clear)"},
    {"watch", nullptr, command_ctl, nullptr, &host_options::watch,
     "with panel: show the live panel in the terminal until a key is pressed"},
    {"check", nullptr, command_config, nullptr, &host_options::check,
     "print nothing but what is wrong (exit status 0 when nothing is, 1 otherwise)"},
    {"help", nullptr, every_command, nullptr, nullptr, "print this help and exit"},
};
constexpr int option_count = sizeof option_rows / sizeof option_rows[0];

bool is_help(const option_row &row) { return !row.text && !row.flag; }

std::string command_prefix(const host_command *command) {
  return command ? std::string("halvern-host ") + command->name : "halvern-host";
}

std::string synopsis(const host_command &command) {
  std::string line = std::string("halvern-host ") + command.name;
  if (command.needs_base_dir) line += " --base-dir DIR";
  line += " [OPTION]...";
  if (command.operands[0]) line += std::string(" ") + command.operands;
  return line;
}

}  // namespace

const host_command *host_command_find(const char *name) {
  for (const host_command *c = host_commands; c->name; ++c)
    if (!std::strcmp(c->name, name)) return c;
  return nullptr;
}

int host_usage_error(const host_command *command, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string prefix = command_prefix(command);
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", prefix.c_str(), text, prefix.c_str());
  return 2;
}

void host_usage_print(std::FILE *out, const host_command *command) {
  if (!command) {
    std::fprintf(out, "Usage: halvern-host COMMAND [OPTION]... [OPERAND]...\n"
                      "       halvern-host --help | --version\n\nCommands:\n");
    // The longest name sets the column: accounts-init has 13 characters, so ctl is padded with ten
    // spaces before the two that separate the summary.
    int width = 0;
    for (const host_command *c = host_commands; c->name; ++c) width = std::max(width, static_cast<int>(std::strlen(c->name)));
    for (const host_command *c = host_commands; c->name; ++c)
      std::fprintf(out, "  %-*s  %s\n", width, c->name, c->summary);
    std::fprintf(out, "\nRun 'halvern-host COMMAND --help' for the options of a command;\n"
                      "the manual page halvern-host(8) describes them all.\n");
    return;
  }
  std::fprintf(out, "Usage: %s\n%s\n\nOptions:\n", synopsis(*command).c_str(), command->summary);
  for (const option_row &row : option_rows) {
    if (!(row.commands & command->bit)) continue;
    // Both prefixes are six characters wide, which lines the long names up.
    std::string left = std::string(is_help(row) ? "-h, --" : "    --") + row.name;
    if (row.argument) left += std::string(" ") + row.argument;
    std::fprintf(out, "  %-32s %s\n", left.c_str(), row.help);
  }
}

int host_options_parse(int argc, char **argv, host_options *options) {
  const host_command *command = host_command_find(argv[0]);
  if (!command) return host_usage_error(nullptr, "unknown command '%s'", argv[0]);

  // --help wins over anything else wrong on the line, as people expect.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--"); ++i) {
    // Only the exact words are matched here, before getopt_long can reject anything; the scan
    // stops at "--", since what follows are operands.
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      host_usage_print(stdout, command);
      return 0;
    }
  }
  // The extra zeroed element ends the list for getopt_long, even if a command takes every row.
  option long_options[option_count + 1] = {};
  int row_of[option_count + 1] = {};
  int n = 0;
  for (int r = 0; r < option_count; ++r) {
    if (!(option_rows[r].commands & command->bit)) continue;
    // Codes from 256 up cannot collide with the characters ':' and '?' that getopt_long returns
    // for errors.
    long_options[n] = {option_rows[r].name, option_rows[r].argument ? required_argument : no_argument, nullptr,
                       256 + n};
    // Maps the position among this command's options back to the table. For ctl the rows are 0, 11
    // and 13, so --watch is returned as 257 and row_of[1] gives 11.
    row_of[n++] = r;
  }
  bool seen[option_count] = {};
  opterr = 0;
  optind = 0;  // a full restart of getopt's state
  for (;;) {
    // The leading colon makes a missing argument come back as ':' instead of '?'; no short options
    // are listed, as -h was handled above.
    int code = getopt_long(argc, argv, ":", long_options, nullptr);
    if (code == -1) break;
    const char *given = argv[optind - 1];
    if (code == ':') return host_usage_error(command, "option '%s' needs an argument", given);
    if (code == '?') return host_usage_error(command, "unknown option '%s'", given);
    const option_row &row = option_rows[row_of[code - 256]];
    if (is_help(row)) {  // an abbreviation of --help
      host_usage_print(stdout, command);
      return 0;
    }
    // Repeats are tracked per table row, so an abbreviation and the full name count as the same
    // option.
    if (seen[row_of[code - 256]]) return host_usage_error(command, "option '--%s' given twice", row.name);
    seen[row_of[code - 256]] = true;
    if (row.text) options->*row.text = optarg;
    if (row.flag) options->*row.flag = true;
  }
  // By default getopt_long moves operands behind the options as it goes, so the words from optind
  // on are the operands, in their given order.
  for (int i = optind; i < argc; ++i) options->positional.push_back(argv[i]);
  // An empty argument to --base-dir counts as not given.
  if (command->needs_base_dir && options->base_dir.empty())
    return host_usage_error(command, "--base-dir DIR is required");
  size_t count = options->positional.size();
  if (count < command->min_operands) return host_usage_error(command, "missing operand");
  // For passwd, whose maximum is one, the operands "a b" make count 2, and positional[1], "b", is
  // the first one too many.
  if (count > command->max_operands)
    return host_usage_error(command, "unexpected operand '%s'", options->positional[command->max_operands].c_str());
  // Minus one cannot be confused with the exit statuses 0 and 2 returned above.
  return -1;
}
