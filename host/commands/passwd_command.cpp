#include <unistd.h>

#include <string>

#include "host/accounts/account_names.h"
#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "host/accounts/password_policy.h"
#include "host/accounts/pam/pam_backend.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"
#include "host/commands/host_accounts_setup.h"
#include "host/host_log.h"
#include "host/privileges.h"

namespace {

// What PAM says about the password (too short, too simple) is the reason
// the person at the terminal needs.
void report_pam_note(const char *account, const char *text) { host_log_note("passwd: PAM for '%s': %s", account, text); }

// The directory where the back end keeps the account file (a passwd-file's
// real one, links resolved, where the new copies are made), or "" for a
// back end without one (PAM, PostgreSQL).
std::string account_file_dir(const accounts_config &config) {
  const std::string path = accounts_file_path_of(config);
  if (path.empty()) return "";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Run as root on an account file whose directory another user owns (the
// service user, on a packaged install), passwd becomes that user before it
// opens anything there: a file it makes then belongs to the service that
// must read it, and a link planted in the directory leads nowhere that
// user could not write already. False, with a message, when it cannot.
bool become_account_file_owner(const host_options &options) {
  if (geteuid() != 0) return true;
  accounts_config config;
  if (!host_accounts_config("passwd", options, &config)) return false;
  const std::string dir = account_file_dir(config);
  host_service_user owner;
  const int owned = dir.empty() ? 0 : host_owner_of(dir, &owner);
  if (owned == 0) return true;
  if (owned < 0 || !host_service_user_find(owner.name.c_str(), &owner) || !host_drop_privileges(owner)) {
    host_log_error("passwd: run it as the owner of %s instead", dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

int host_passwd_command(int argc, char **argv) {
  host_options options;
  if (int status = parse_account_command_args(argc, argv, &options); status >= 0) return status;
  const char *name = options.positional[0].c_str();
  if (!become_account_file_owner(options)) return 2;
  auto backend = host_accounts_open("passwd", options, true);
  if (!backend) return 2;
  pam_backend_set_report(report_pam_note);
  password_line password;
  const int read = read_password_line(&password);
  if (read != 1 || !password.text[0]) {
    host_log_error("passwd: %s", read < 0 ? "the password line is too long or could not be read"
                                          : "no password given on standard input");
    return 1;
  }
  // PAM judges the password in its own modules, and says why it refuses. A
  // name that can never be an account's is refused by the set below.
  if (account_name_valid(name) && dynamic_cast<hash_store_backend *>(backend.get()) &&
      !password_policy_allows(password_policy_current(), password.text, nullptr)) {
    host_log_error("passwd: refused for '%s': %s", name, account_reason_words(account_reason_current()).c_str());
    return 1;
  }
  if (!accounts_set_in(*backend, name, password.text)) {
    // A back end that says why (a directory without an administrator's
    // DN, say) has its words shown; they never hold the password.
    const account_reason &reason = account_reason_current();
    host_log_error("passwd: the password of '%s' could not be set%s%s", name, reason.text.empty() ? "" : ": ",
                   reason.text.c_str());
    return 1;
  }
  return 0;
}
