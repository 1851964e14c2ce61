// The host's configuration: one reader of section [HOST] driven by one key
// table (values, comments, separators, problems named without secrets),
// the file it trusts for the PAM keys, where the file lives (--config, for
// the module's section too), the `config` command, and the reload.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/config_file.h"
#include "host/config/config_values.h"
#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"
#include "tests/host_accounts/pg_server.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TcpClient;
using halvern_test::TempDir;
using halvern_test::write_file;

// The search resumes one character past each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Puts each problem on its own line, with "E " before a fatal one and "W " before the rest. An
// empty result means the reader found nothing to report, and the tests compare against "" for
// that.
std::string all_problems(const host_config &config) {
  std::string text;
  for (const config_problem &p : config.problems) text += (p.fatal ? "E " : "W ") + p.text + "\n";
  return text;
}

TEST(HostConfigReader, LinesGiveValuesOrNamedProblems) {
  // The run of 3000 spaces puts "AND 1 = 1" far behind the start of the line. A reader that cut
  // lines at a smaller buffer, or squeezed the spaces, would give a different value.
  const std::string long_sql = "SELECT hash FROM accounts WHERE name = $1" + std::string(3000, ' ') + "AND 1 = 1";
  struct {
    const char *what;
    std::string text;  // the file after "[HOST]\n"
    const char *key;
    // When the reader refuses a value, this is what the key falls back to: "ACCOUNTS_TIMEOUT_MS:
    // 10s" leaves 10000, the same as an empty value does, and "HASH_WORKERS: 0" leaves the empty
    // string.
    std::string value;        // the value in force afterwards
    const char *problem;      // a part of the one problem expected, or null for none
    // Looked at only when a problem is expected. In these rows a bad value for a known key is
    // fatal, while an unknown key, a repeated key or a line without a separator is a warning.
    bool fatal;
  } const cases[] = {
      {"colon", "ACCOUNTS: pam:mail\n", "ACCOUNTS", "pam:mail", nullptr, false},
      {"equals sign", "TLS_PORT = 1106\n", "TLS_PORT", "1106", nullptr, false},
      {"equals sign inside the value", "ACCOUNTS = postgresql:host=db dbname=mail\n", "ACCOUNTS",
       "postgresql:host=db dbname=mail", nullptr, false},
      {"key in another case", "syslog_events: yes\n", "SYSLOG_EVENTS", "yes", nullptr, false},
      {"boolean spelled otherwise", "UPGRADE_HASHES: On\n", "UPGRADE_HASHES", "yes", nullptr, false},
      {"inline comment", "ACCOUNTS: pam:mail   # the system's accounts\n", "ACCOUNTS", "pam:mail", nullptr, false},
      {"inline comment after a port with '='", "TLS_PORT = 1106 # the TLS port\n", "TLS_PORT", "1106", nullptr,
       false},
      {"'#' inside a value starts the comment", "ACCOUNTS_LOOKUP_SQL: SELECT h FROM t#WHERE\n",
       "ACCOUNTS_LOOKUP_SQL", "SELECT h FROM t", nullptr, false},
      {"comment lines", "# ACCOUNTS: pam:x\n; ACCOUNTS: pam:y\n", "ACCOUNTS", "file", nullptr, false},
      {"value in double quotes", "ACCOUNTS_SET_SQL: \"INSERT INTO t VALUES ($1, $2)\"\n", "ACCOUNTS_SET_SQL",
       "INSERT INTO t VALUES ($1, $2)", nullptr, false},
      {"a long line is taken whole", "ACCOUNTS_LOOKUP_SQL: " + long_sql + "\n", "ACCOUNTS_LOOKUP_SQL", long_sql,
       nullptr, false},
      {"CRLF line ends", "HASH_WORKERS: 3\r\nSYSLOG_EVENTS: yes\r\n", "HASH_WORKERS", "3", nullptr, false},
      {"an empty value is the default", "ACCOUNTS_TIMEOUT_MS:\n", "ACCOUNTS_TIMEOUT_MS", "10000", nullptr, false},
      {"the later of two lines", "PAM_LAST_UID: 2000\nPAM_LAST_UID: 3000\n", "PAM_LAST_UID", "3000",
       "line 3: [HOST] PAM_LAST_UID is given again (first on line 2)", false},
      {"a typo", "PASWORD_SCHEME: sha512-crypt\n", "PASSWORD_SCHEME", "yescrypt",
       "line 2: [HOST] key 'PASWORD_SCHEME' is not known; ignored", false},
      {"no separator", "SYSLOG_EVENTS yes\n", "SYSLOG_EVENTS", "no", "line 2: [HOST] line is not 'KEY: value'",
       false},
      {"number out of range", "HASH_WORKERS: 0\n", "HASH_WORKERS", "", "HASH_WORKERS '0' wants a whole number from 1",
       true},
      {"not a number", "ACCOUNTS_TIMEOUT_MS: 10s\n", "ACCOUNTS_TIMEOUT_MS", "10000",
       "ACCOUNTS_TIMEOUT_MS '10s' wants a whole number", true},
      {"port out of range", "TLS_PORT: 70000\n", "TLS_PORT", "", "TLS_PORT '70000' wants a whole number from 1 to 65535",
       true},
      {"not a boolean", "SYSLOG_EVENTS: perhaps\n", "SYSLOG_EVENTS", "no", "SYSLOG_EVENTS 'perhaps' wants yes or no",
       true},
      {"unknown scheme", "PASSWORD_SCHEME: md5\n", "PASSWORD_SCHEME", "yescrypt", "PASSWORD_SCHEME 'md5' is not one of",
       true},
      {"relative certificate path", "TLS_CERT: cert.pem\n", "TLS_CERT", "", "TLS_CERT 'cert.pem' wants an absolute path",
       true},
      {"unknown back end, its text not repeated", "ACCOUNTS: postgres:password=Hidden-1\n", "ACCOUNTS", "file",
       "ACCOUNTS names no back end ('postgres'); wanted file", true},
      {"back end without its argument", "ACCOUNTS: pam:\n", "ACCOUNTS", "file", "ACCOUNTS 'pam:' wants a PAM service",
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Other sections around it change nothing.
    const host_config config = config_text_parse(
        "/etc/x/HALVERN.INI", "[HOST]\n" + c.text + "[OTHER]\nACCOUNTS: pam:z\n[HALVERNW]\nFOO: 5\n");
    // The key is looked up by name and the value fetched by the index found, so the rows do not
    // depend on the order of the key table.
    EXPECT_EQ(config_get(config, config_key_find(c.key)).value, c.value);
    const std::string problems = all_problems(config);
    // For a quiet row this also proves that the unknown FOO in [HALVERNW] and the second ACCOUNTS
    // in [OTHER] raise no warning.
    if (!c.problem) {
      EXPECT_EQ(problems, "");
      continue;
    }
    // Exactly one problem is required, so the prefix and text checks below are known to look at
    // the same message.
    ASSERT_EQ(config.problems.size(), 1u) << problems;
    EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    // rfind with position 0 matches only at the start of the text, so this checks the severity
    // letter and the file name together.
    EXPECT_EQ(problems.rfind(c.fatal ? "E /etc/x/HALVERN.INI line " : "W /etc/x/HALVERN.INI line ", 0), 0u) << problems;
    // This and the next check have a row each in mind: the unknown back end carries "Hidden-1" and
    // the mistyped key carries "sha512-crypt". A password may stand in either place, so the
    // message may name the back end or the key but not repeat the rest.
    EXPECT_EQ(problems.find("Hidden-1"), std::string::npos) << problems;
    EXPECT_EQ(problems.find("sha512-crypt"), std::string::npos) << problems;
  }
}

// The three bytes are the UTF-8 byte order mark. If they were left on the first line it would not
// start with "[", the section would be missed, and ACCOUNTS would stay at its default "file".
TEST(HostConfigReader, AByteOrderMarkHidesNoHeader) {
  const host_config config = config_text_parse("HALVERN.INI", "\xEF\xBB\xBF[HOST]\nACCOUNTS: pam:mail\n");
  EXPECT_EQ(config_get(config, config_key_find("ACCOUNTS")).value, "pam:mail");
  EXPECT_EQ(all_problems(config), "");
}

// A good value of each type, so that the table itself drives the check.
std::string good_value(const config_key &key) {
  // A number takes the top of its key's own range, which also shows that the upper bound is
  // included. The scheme is in capitals to show that its case does not matter.
  switch (key.type) {
    case config_type::boolean: return "yes";
    case config_type::number: return std::to_string(key.high);
    case config_type::port: return "1106";
    case config_type::text: return "SELECT 1";
    case config_type::file_path: return "/etc/ssl/x.pem";
    case config_type::backend: return "passwd-file:/etc/mail/users";
    case config_type::scheme: return "ARGON2ID";
  }
  return "";
}

// The loop runs over the key table itself, so a key added there is tested without a change here,
// and the test fails until both documents name it.
TEST(HostConfigReader, EveryKeyOfTheTableIsTakenQuietlyAndDocumented) {
  const std::string guide = read_file(std::string(HALVERN_SOURCE_DIR) + "/docs/configuration.md");
  const std::string page = read_file(std::string(HALVERN_SOURCE_DIR) + "/docs/halvern-host.8");
  ASSERT_FALSE(guide.empty());
  std::string every;
  for (const config_key &key : config_keys) {
    SCOPED_TRACE(key.name);
    const std::string line = std::string(key.name) + ": " + good_value(key) + "\n";
    // Each line is first parsed alone, so a problem is traced to its key, and collected for one
    // parse of all keys together at the end.
    every += line;
    const host_config config = config_text_parse("HALVERN.INI", "[HOST]\n" + line);
    EXPECT_EQ(all_problems(config), "");
    // The value alone would not tell a key read from the file from one left at its default;
    // present does.
    EXPECT_TRUE(config_get(config, config_key_find(key.name)).present);
    // The default itself is a good value.
    std::string normal, reason;
    // A fallback that its own check refuses would make an untouched key invalid. This covers the
    // empty defaults too, such as that of TLS_PORT.
    EXPECT_TRUE(config_value_check(key, key.fallback, &normal, &reason)) << reason;
    // The guide has to show the name between backquotes, so a mention of ACCOUNTS_TIMEOUT_MS does
    // not pass for ACCOUNTS.
    EXPECT_NE(guide.find(std::string("`") + key.name + "`"), std::string::npos) << "not in docs/configuration.md";
    EXPECT_NE(page.find(key.name), std::string::npos) << "not in halvern-host(8)";
  }
  // Here the header is in lower case, and all keys stand in one section, so a key that clashed
  // with another would show up as a problem.
  EXPECT_EQ(all_problems(config_text_parse("HALVERN.INI", "[host]\n" + every)), "");
}

// Covers both forms of a connection string, keyword=value pairs and URIs. Where the text cannot be
// split reliably, more is hidden rather than less: in "dbname='mail password=Pw-1" the quote is
// not closed, so all that follows "dbname=" is masked. In a URI the last "@" before the host ends
// the password, so "Pw/1@Pw-1" disappears whole.
TEST(HostConfigReader, ConnectionPasswordsAreMasked) {
  struct {
    const char *conninfo;
    const char *shown;
  } const cases[] = {
      {"host=db user=mail password=Pw-1 dbname=mail", "host=db user=mail password=******** dbname=mail"},
      {"host=db password = Pw-1 dbname=mail", "host=db password = ******** dbname=mail"},
      {"password='Pw 1 \\' still Pw-1' dbname=mail", "password=******** dbname=mail"},
      {"PASSWORD=Pw-1", "PASSWORD=********"},
      {"dbname=mail password", "dbname=mail ********"},
      {"dbname='mail password=Pw-1", "dbname=********"},
      {"host=db", "host=db"},
      {"postgresql://mail:Pw-1@db:5432/mail?sslmode=require", "postgresql://mail:********@db:5432/mail?sslmode=require"},
      {"postgres://mail@db/mail?connect_timeout=5&password=Pw-1", "postgres://mail@db/mail?connect_timeout=5&password=********"},
      {"postgresql://mail:Pw/1@Pw-1@db/mail", "postgresql://mail:********@db/mail"},
      {"postgresql://db:5432/mail", "postgresql://db:5432/mail"},
  };
  const config_key &accounts = config_keys[config_key_find("ACCOUNTS")];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.conninfo);
    EXPECT_EQ(config_conninfo_masked(c.conninfo), c.shown);
    EXPECT_EQ(config_value_shown(accounts, std::string("postgresql:") + c.conninfo),
              std::string("postgresql:") + c.shown);
  }
  EXPECT_EQ(config_value_shown(accounts, "pam:mail"), "pam:mail");
}

// The files belong to whoever runs the test, and the first row expects its file to be trusted as
// root's, so the test has to run as root.
TEST(HostConfigReader, ThePamKeysAreTrustedOnlyFromAFileOnlyRootMayWrite) {
  struct {
    const char *what;
    mode_t mode;
    bool link, hard_link;
    const char *distrust;  // a part of the reason, or null when trusted
  } const cases[] = {
      {"root's, mode 0640", 0640, false, false, nullptr},
      {"its group may write it", 0660, false, false, "its group or others may write it (mode 0660)"},
      {"a symbolic link", 0600, true, false, "it is a symbolic link"},
      {"a second name", 0600, false, true, "it has 2 hard links"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The file is read through the link only in the symbolic link row; elsewhere both names are
    // the same path.
    const std::string real = dir.file("real.ini"), named = c.link ? dir.file("HALVERN.INI") : real;
    ASSERT_TRUE(write_file(real, "[HOST]\nACCOUNTS: pam:mail\n"));
    // chmod sets the mode exactly, whatever the umask. The link rows use 0600, so that their mode
    // gives no second reason for distrust.
    ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
    if (c.link) {
      ASSERT_EQ(symlink(real.c_str(), named.c_str()), 0);
    }
    if (c.hard_link) {
      // The second name raises the file's link count from 1 to 2, the number the expected reason
      // gives.
      ASSERT_EQ(link(real.c_str(), dir.file("other.ini").c_str()), 0);
    }
    const host_config config = config_file_read(named);
    const size_t accounts = config_key_find("ACCOUNTS"), first_uid = config_key_find("PAM_FIRST_UID");
    // Distrust does not change what is read: the value is still "pam:mail", and the reason against
    // using it comes from a separate call.
    EXPECT_EQ(config_get(config, accounts).value, "pam:mail");
    // A key the file does not give is the default, which the file did not decide.
    EXPECT_EQ(config_untrusted_for(config, first_uid), "");
    if (c.distrust)
      EXPECT_NE(config_untrusted_for(config, accounts).find(c.distrust), std::string::npos)
          << config_untrusted_for(config, accounts);
    else
      EXPECT_EQ(config_untrusted_for(config, accounts), "");
  }
}

struct run_result {
  int status;
  std::string output;  // standard output and standard error
};

// Runs `halvern-host ARGS...` as the user nobody.
run_result run_as_nobody(const std::vector<std::string> &args) {
  const passwd *nobody = getpwnam("nobody");
  // The caller compares the status with an exit status of 0, 1 or 2, so -1 fails that check and
  // the text explains why.
  if (!nobody) return {-1, "no user nobody"};
  run_result result;
  result.status = halvern_test::run_host_command_as(nobody->pw_uid, nobody->pw_gid, args, &result.output);
  return result;
}

// The commands run as nobody because root may read a file whatever its mode, so mode 0 would stop
// nothing for root.
TEST(HostConfigFile, AnUnreadableFileStopsEveryCommandNamingIt) {
  // The record is in getpwnam's static storage, which the lookup in run_as_nobody fills again.
  // This test is done with it before the first command runs.
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir base;
  // The directory goes to nobody as well, so that the refusal comes from the file's own mode and
  // not from a directory the user cannot enter.
  ASSERT_EQ(chown(base.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string ini = base.file("HALVERN.INI");
  ASSERT_TRUE(write_file(ini, "[HOST]\nACCOUNTS: passwd-file:/nonexistent\n"));
  ASSERT_EQ(chown(ini.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(ini.c_str(), 0), 0);
  struct {
    std::vector<std::string> args;
    int status;  // 2: the accounts cannot be reached
  } const commands[] = {
      {{"serve", "--base-dir", base.path()}, 1},
      {{"passwd", "--base-dir", base.path(), "alice"}, 2},
      {{"check", "--base-dir", base.path(), "alice"}, 2},
      {{"accounts-init", "--base-dir", base.path()}, 2},
      {{"config", "--base-dir", base.path(), "--check"}, 1},
      {{"config", "--config", ini}, 1},
  };
  for (const auto &[args, status] : commands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const run_result run = run_as_nobody(args);
    EXPECT_EQ(run.status, status) << run.output;
    // All the commands have to give the same message with the full path, whether the path came
    // from --base-dir or from --config.
    EXPECT_NE(run.output.find("cannot read " + ini + ": Permission denied"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("is running"), std::string::npos) << run.output;
  }
  // A missing file is the defaults.
  ASSERT_EQ(unlink(ini.c_str()), 0);
  const run_result missing = run_as_nobody({"config", "--base-dir", base.path(), "--check"});
  EXPECT_EQ(missing.status, 0) << missing.output;
  EXPECT_EQ(missing.output, "");
}

TEST(HostConfigCommand, ShowsTheSettingsInForceAndChecksThem) {
  TempDir base;
  const std::string ini = base.file("HALVERN.INI");
  // The two [HOST] keys use different separators and one has a comment; the command has to print
  // both as "KEY: value" without the comment.
  ASSERT_TRUE(write_file(ini, "[HALVERNW]\nMAX_SESSIONS: 50\n[HOST]\nTLS_PORT = 1106 # TLS too\nHASH_WORKERS: 4\n"));
  std::string out, err;
  ASSERT_EQ(run_host_command({"config", "--base-dir", base.path()}, "", &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  std::vector<std::string> lines;
  // Only text ended by a newline becomes a line, so an unfinished last line would make the count
  // below come out short.
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  // One heading with the file's path, then one line for each key in table order. It is an ASSERT
  // because the loop below indexes lines up to config_key_count.
  ASSERT_EQ(lines.size(), config_key_count + 1) << out;
  EXPECT_EQ(lines[0], "# " + ini);
  for (size_t k = 0; k < config_key_count; ++k)
    EXPECT_EQ(lines[k + 1].rfind(std::string(config_keys[k].name) + ": ", 0), 0u) << lines[k + 1];
  // The newline on both sides ties the match to a whole line, which proves that a value from the
  // file carries no "# default" mark.
  EXPECT_NE(out.find("\nTLS_PORT: 1106\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nHASH_WORKERS: 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nACCOUNTS: file # default\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nPASSWORD_SCHEME: yescrypt # default\n"), std::string::npos) << out;

  // --check: silent and 0 when all is well, otherwise each problem and 1.
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct {
    const char *what;
    const char *text;
    // Makes the service user the file's owner. The mode stays as it was, so the owner is what the
    // file is distrusted for.
    bool owned_by_nobody;
    const char *problem;  // null: none
  } const cases[] = {
      {"good", "[HOST]\nACCOUNTS: pam:mail # system\nPAM_FIRST_UID: 2000\n", false, nullptr},
      {"the module's keys are not the host's business", "[HALVERNW]\nLOGIN_DELAY_MAX: 5\nWHATEVER: 1\n", false,
       nullptr},
      {"a typo", "[HOST]\nPASWORD_SCHEME: argon2id\n", false, "key 'PASWORD_SCHEME' is not known"},
      {"a bad value", "[HOST]\nUPGRADE_HASHES: sometimes\n", false, "UPGRADE_HASHES 'sometimes' wants yes or no"},
      {"a PAM key in a file the service user owns", "[HOST]\nACCOUNTS: pam:mail\nPAM_FIRST_UID: 1\n", true,
       "PAM_FIRST_UID decides what a process running as root does, but the file may not decide it: it is owned by uid"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(ini, c.text));
    // The owner is set again for each row, so that no row depends on the one before it.
    ASSERT_EQ(chown(ini.c_str(), c.owned_by_nobody ? nobody->pw_uid : 0, 0), 0);
    out.clear();
    err.clear();
    const int status = run_host_command({"config", "--check", "--base-dir", base.path()}, "", &out, &err);
    // Problems go to standard error, so standard output stays empty for the failing rows too.
    EXPECT_EQ(out, "");
    if (!c.problem) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(c.problem), std::string::npos) << err;
    // The typo row has "argon2id" as its value; the warning may name the mistyped key but not what
    // was given to it.
    EXPECT_EQ(err.find("argon2id"), std::string::npos) << err;
  }
}

TEST(HostConfigFile, ConfigChoosesTheFileOfBothTheHostAndTheModule) {
  TempDir base, etc;
  // The base directory's own file would stop the host if it were read.
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HOST]\nHASH_WORKERS: 0\n"));
  const std::string ini = etc.file("halvern.ini");
  ASSERT_TRUE(write_file(ini, "[HALVERNW]\nMAX_SESSIONS_PER_ADDRESS: 1\n[HOST]\nHASH_WORKRES: 2\n"));
  HostProcess host(base.path(), {"--config", ini});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_NE(host.stderr_text().find(ini + " line 4: [HOST] key 'HASH_WORKRES' is not known; ignored"),
            std::string::npos)
      << host.stderr_text();
  // The module's bound comes from the same file: one session per address.
  TcpClient first;
  // Reading the greeting makes sure that the first session has been taken on before the second
  // connects. The first client stays open to the end of the test and so holds the one place
  // allowed for the address.
  ASSERT_FALSE(first.read_line().empty());
  TcpClient second;
  EXPECT_EQ(second.read_line(), "554 Too many connections - try again later.\r\n");
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
  // passwd reads the same file when told to, and refuses the base's.
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "--config", ini, "alice"}, "secret-pw\n"), 0);
  std::string err;
  // Without --config the base directory's own file counts again, and its HASH_WORKERS of 0 stops
  // passwd with status 2.
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "alice"}, "secret-pw\n", nullptr, &err), 2);
  EXPECT_NE(err.find(base.file("HALVERN.INI") + " line 2: [HOST] HASH_WORKERS '0' wants a whole number from 1 to 1024"),
            std::string::npos)
      << err;
}

// Plants one secret wherever an operator might put it: in the connection string, behind a mistyped
// key, in a login attempt, in a reloaded file and on the command line. All output is collected
// along the way and searched once at the end.
TEST(HostConfigSecrets, AConnectionPasswordReachesNoOutput) {
  halvern_test::PgServer server;
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  const std::string ini = base.file("HALVERN.INI");
  const std::string secret = "Conn-Secret-5531";
  ASSERT_TRUE(write_file(ini, "[HOST]\nACCOUNTS = postgresql:" + server.conninfo() + " password=" + secret +
                                  "  # the mail database\nPASWORD_SCHEME: " + secret + "\n"));
  std::string init_out, init_err;
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base.path()}, "", &init_out, &init_err), 0) << init_err;

  // All that serve writes is kept in files.
  TempDir outputs;
  // serve is started by hand here so that its standard output and standard error each end up in a
  // file that can be read after it has exited.
  const pid_t serve = fork();
  if (serve == 0) {
    const int out = open(outputs.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(outputs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves with _exit, so that it does not run the test program's exit handlers or
    // flush its buffers a second time. Status 125 means that the redirection failed, 127 below
    // that the program could not be started.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    const std::string program = halvern_test::bin_dir() + "/halvern-host";
    // execl takes a variable number of arguments, so the end marker has to be passed with a
    // pointer type.
    execl(program.c_str(), program.c_str(), "serve", "--base-dir", base.path().c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(serve, 0);
  bool listening = false;
  // Tries 500 times at 20 ms, about 10 seconds at most, and stops at the first connection
  // accepted.
  for (int i = 0; i < 500 && !(listening = halvern_test::port_accepts(106)); ++i) usleep(20 * 1000);
  // A host that does not listen is not asserted on yet: leaving the test here would skip the kill
  // and the waitpid below and leave the child running.
  if (listening) {
    {
      TcpClient client;
      client.read_line();
      // The failed login sends the secret with an "x" after it, so a log that repeated the
      // password given would be caught by the search at the end.
      client.send("USER nobody-here\r\nPASS " + secret + "x\r\nQUIT\r\n");
      client.read_all();
    }
    // A reload that changes the password names the key alone.
    EXPECT_TRUE(write_file(ini, "[HOST]\nACCOUNTS: postgresql:" + server.conninfo() + " password='" + secret +
                                    "2'\nPASWORD_SCHEME: " + secret + "\n"));
    // The reload is awaited through its "reopened events.log" message, for up to 250 times 20 ms
    // or 5 seconds, so that the SIGTERM below does not overtake it.
    kill(serve, SIGHUP);
    for (int i = 0; i < 250 && read_file(outputs.file("err")).find("reopened events.log") == std::string::npos; ++i)
      usleep(20 * 1000);
  }
  kill(serve, SIGTERM);
  int status = 0;
  // The files are read after the child has been reaped, when it can write nothing more to them.
  ASSERT_EQ(waitpid(serve, &status, 0), serve);
  const std::string serve_out = read_file(outputs.file("out")), serve_err = read_file(outputs.file("err"));
  ASSERT_TRUE(listening) << serve_err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << serve_err;
  EXPECT_NE(serve_err.find(ini + ": ACCOUNTS changed; takes effect at the next start"), std::string::npos)
      << serve_err;

  std::string config_out, config_err, check_out, check_err;
  // The status is 1 because of the mistyped key, yet the settings are still printed. The password
  // is now in quotes and last on its line, so the mask has to replace quotes and all and be
  // followed by the line end.
  EXPECT_EQ(run_host_command({"config", "--base-dir", base.path()}, "", &config_out, &config_err), 1);
  EXPECT_NE(config_out.find(" password=********\n"), std::string::npos) << config_out;
  EXPECT_EQ(run_host_command({"config", "--check", "--base-dir", base.path()}, "", &check_out, &check_err), 1);
  EXPECT_EQ(count_of(check_err, "key 'PASWORD_SCHEME' is not known"), 1u) << check_err;
  // A mistyped back end on the command line is refused without its text.
  std::string typo_out, typo_err;
  EXPECT_EQ(run_host_command({"check", "--base-dir", base.path(), "--accounts", "postgres:password=" + secret, "bob"},
                             "x\n", &typo_out, &typo_err),
            2);
  // The message may repeat the text before the first colon, which is "postgres", but nothing after
  // it, since that is where the password stands.
  EXPECT_NE(typo_err.find("--accounts names no back end ('postgres')"), std::string::npos) << typo_err;
  const std::string everything =
      typo_out + typo_err + init_out + init_err + serve_out + serve_err + config_out + config_err + check_out + check_err + read_file(base.file("events.log"));
  // The first 11 characters are "Conn-Secret". Searching for these finds the variants ending in
  // "x" and "2" too, and a copy that was cut short after them.
  EXPECT_EQ(everything.find(secret.substr(0, 11)), std::string::npos) << everything;
}

// Where the machine has a syslog socket, the host's syslog copies go to a
// socket of the test's own put over it in a private mount namespace, so
// that the machine's log gets none of them. Answers that socket, -1 when
// the machine has none (the copies then go nowhere), -2 on a failure.
int keep_syslog_private(const TempDir &dir) {
  // Has to be called before the host is started, because a child inherits the mount namespace its
  // parent has at that time. The change stays with this process, and making the mount needs root's
  // rights.
  if (access("/dev/log", F_OK) != 0) return -1;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.file("log");
  // The path has to leave room for the ending zero byte, which the zeroed address supplies, as
  // copy writes none.
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -2;
  path.copy(address.sun_path, path.size());
  // The order matters: bind creates the socket file that is mounted later, unshare gives the
  // process its own namespace, and the mounts are made private before the last step so that it
  // does not spread to the machine's own /dev/log.
  const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                     unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount(path.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) == 0;
  return bound ? fd : -2;
}

// What reached the private syslog socket within wait_ms.
std::string syslog_received(int fd, int wait_ms) {
  std::string text;
  // Waits up to wait_ms for the first message and then 100 ms for each further one, so a burst is
  // taken whole without waiting the full time again.
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, wait_ms) == 1;) {
    char buffer[2048];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    // Each recv takes one datagram, and so one message; the newline keeps neighbouring messages
    // from running together.
    text.append(buffer, static_cast<size_t>(n)).push_back('\n');
    wait_ms = 100;
  }
  return text;
}

TEST(HostConfigReload, AppliesWhatItMayAndNamesWhatWaitsForTheNextStart) {
  TempDir syslog_dir;
  // -1 is accepted: the test then runs without its syslog checks.
  const int syslog_fd = keep_syslog_private(syslog_dir);
  ASSERT_NE(syslog_fd, -2) << std::strerror(errno);
  TempDir base;
  const std::string ini = base.file("HALVERN.INI");
  ASSERT_TRUE(write_file(ini, "[HOST]\nSYSLOG_EVENTS: no\nHASH_WORKERS: 2\nACCOUNTS_TIMEOUT_MS: 5000\n"));
  // The back end is fixed on the command line, so the nonexistent passwd-file that the reload
  // brings in is reported but not used, and logins go on as before.
  HostProcess host(base.path(), {"--accounts", "file"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  // read_all returns once the host has closed the connection after QUIT, so the login attempt has
  // been answered by then.
  auto failed_login = [](const std::string &name) {
    TcpClient client;
    client.read_line();
    client.send("USER " + name + "\r\nPASS wrong\r\nQUIT\r\n");
    client.read_all();
  };
  auto wait_for = [&](const std::string &text) { return host.stderr_shows(text, 5000); };
  // Without the syslog copy each event is echoed on standard error.
  failed_login("before-reload");
  EXPECT_TRUE(wait_for("User before-reload, password failure")) << host.stderr_text();

  // Each key stands for one outcome of a reload: SYSLOG_EVENTS applies at once, HASH_WORKERS waits
  // for the next start, ACCOUNTS loses to the command line, and ACCOUNTS_TIMEOUT_MS is unchanged
  // and not mentioned.
  ASSERT_TRUE(write_file(ini, "[HOST]\nSYSLOG_EVENTS = yes\nHASH_WORKERS: 3\nACCOUNTS_TIMEOUT_MS: 5000\n"
                              "ACCOUNTS: passwd-file:/nonexistent\n"));
  host.signal(SIGHUP);
  EXPECT_TRUE(wait_for("reopened events.log")) << host.stderr_text();
  const std::string reloaded = host.stderr_text();
  EXPECT_EQ(count_of(reloaded, ini + ": SYSLOG_EVENTS is now yes"), 1u) << reloaded;
  EXPECT_EQ(count_of(reloaded, ini + ": HASH_WORKERS changed; takes effect at the next start"), 1u) << reloaded;
  EXPECT_EQ(count_of(reloaded, ini + ": ACCOUNTS changed; --accounts on the command line wins over it"), 1u)
      << reloaded;
  EXPECT_EQ(reloaded.find("ACCOUNTS_TIMEOUT_MS"), std::string::npos) << reloaded;
  // With it, events go to syslog instead, and still to events.log.
  failed_login("after-reload");
  // Polls for up to 5 seconds. Once the event is in events.log, its absence from standard error
  // below means more than having looked too early.
  for (int i = 0; i < 250 && read_file(base.file("events.log")).find("User after-reload") == std::string::npos; ++i)
    usleep(20 * 1000);
  EXPECT_NE(read_file(base.file("events.log")).find("User after-reload, password failure"), std::string::npos);
  EXPECT_EQ(host.stderr_text().find("User after-reload"), std::string::npos) << host.stderr_text();
  if (syslog_fd >= 0) {
    const std::string sent = syslog_received(syslog_fd, 2000);
    EXPECT_NE(sent.find("User after-reload, password failure"), std::string::npos) << sent;
    // The first login came while SYSLOG_EVENTS was still no, so nothing about it may have reached
    // the socket.
    EXPECT_EQ(sent.find("before-reload"), std::string::npos) << sent;
  }

  // A file that can no longer be read keeps the running settings.
  ASSERT_EQ(unlink(ini.c_str()), 0);
  // A directory takes the file's place because taking away read permission would not stop a host
  // that runs as root.
  ASSERT_EQ(mkdir(ini.c_str(), 0700), 0);
  host.signal(SIGHUP);
  EXPECT_TRUE(wait_for("cannot read " + ini + ": it is not a regular file; the running settings stay"))
      << host.stderr_text();
  failed_login("after-bad-reload");
  for (int i = 0; i < 250 && read_file(base.file("events.log")).find("after-bad-reload") == std::string::npos; ++i)
    usleep(20 * 1000);
  // Had the failed reload gone back to the defaults, SYSLOG_EVENTS would be no again and this
  // event would be echoed on standard error.
  EXPECT_EQ(host.stderr_text().find("User after-bad-reload"), std::string::npos) << host.stderr_text();
  // Still the one message from the first reload: the second changed no setting and announced none.
  EXPECT_EQ(count_of(host.stderr_text(), "SYSLOG_EVENTS is now"), 1u);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
