// halvern-host's command line: help and version on standard output with
// exit status 0, usage errors as one line and a hint with exit status 2,
// and the host's own messages as single lines, prefixed with their
// priority on the journal's stream.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::run_host_command;

struct outcome {
  int status;
  std::string out, err;
};

outcome run(const std::vector<std::string> &args, const std::string &input = "") {
  outcome o;
  o.status = run_host_command(args, input, &o.out, &o.err);
  return o;
}

std::string joined(const std::vector<std::string> &args) {
  std::string text;
  for (const auto &a : args) text += a + " ";
  return text;
}

TEST(HostCommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> shows;
  } const cases[] = {
      {{"--help"}, {"Usage: halvern-host COMMAND", "serve", "ctl", "passwd", "check", "halvern-host(8)"}},
      {{"-h"}, {"Usage: halvern-host COMMAND"}},
      {{"help"}, {"Usage: halvern-host COMMAND"}},
      {{"serve", "--help"}, {"Usage: halvern-host serve --base-dir DIR", "--host-name NAME", "--keyset-password-file"}},
      {{"help", "serve"}, {"Usage: halvern-host serve --base-dir DIR"}},
      {{"help", "--help"}, {"Usage: halvern-host COMMAND"}},
      {{"help", "serve", "-h"}, {"Usage: halvern-host serve --base-dir DIR"}},
      {{"help", "frobnicate", "--help"}, {"Usage: halvern-host COMMAND"}},
      // --help wins over what else is wrong or missing, and serves nothing.
      {{"serve", "--frob", "--help"}, {"Usage: halvern-host serve"}},
      {{"ctl", "-h"}, {"enable|disable|status|panel", "--base-dir DIR"}},
      {{"passwd", "--help"}, {"Usage: halvern-host passwd --base-dir DIR [OPTION]... NAME"}},
      {{"check", "--help", "--base-dir"}, {"Usage: halvern-host check"}},
  };
  for (const auto &c : cases) {
    outcome o = run(c.args);
    EXPECT_EQ(o.status, 0) << joined(c.args);
    EXPECT_EQ(o.err, "") << joined(c.args);
    for (const auto &text : c.shows) EXPECT_NE(o.out.find(text), std::string::npos) << joined(c.args) << o.out;
  }
  outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.rfind("halvern-host ", 0) == 0 && version.out.back() == '\n' &&
              std::count(version.out.begin(), version.out.end(), '\n') == 1)
      << version.out;
  EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
}

TEST(HostCommandLine, UsageErrorsAreOneLineAndAHintWithStatusTwo) {
  halvern_test::TempDir dir;
  const std::string base = dir.path();
  struct {
    std::vector<std::string> args;
    std::string error;  // the first line, exactly
    std::string hint_for;
  } const cases[] = {
      {{}, "", ""},  // the program's usage on standard error
      {{"--frob"}, "halvern-host: unknown option '--frob'", "halvern-host"},
      {{"frobnicate"}, "halvern-host: unknown command 'frobnicate'", "halvern-host"},
      {{"help", "frobnicate"}, "halvern-host: unknown command 'frobnicate'", "halvern-host"},
      {{"help", "serve", "ctl"}, "halvern-host: help takes one command name", "halvern-host"},
      {{"serve", "--base-dir", base, "--frob"}, "halvern-host serve: unknown option '--frob'", "halvern-host serve"},
      {{"serve", "--base-dir", base, "-x"}, "halvern-host serve: unknown option '-x'", "halvern-host serve"},
      {{"serve"}, "halvern-host serve: --base-dir DIR is required", "halvern-host serve"},
      {{"serve", "--base-dir", base, "extra"}, "halvern-host serve: unexpected operand 'extra'", "halvern-host serve"},
      // An option of another command is unknown here.
      {{"ctl", "--base-dir", base, "--host-name", "x", "status"}, "halvern-host ctl: unknown option '--host-name'",
       "halvern-host ctl"},
      {{"ctl", "--base-dir", base}, "halvern-host ctl: missing operand", "halvern-host ctl"},
      {{"passwd", "--base-dir"}, "halvern-host passwd: option '--base-dir' needs an argument", "halvern-host passwd"},
      {{"passwd", "--base-dir", base, "--base-dir", base, "alice"},
       "halvern-host passwd: option '--base-dir' given twice", "halvern-host passwd"},
      {{"check", "--base-dir", base, "alice", "bob"}, "halvern-host check: unexpected operand 'bob'",
       "halvern-host check"},
  };
  for (const auto &c : cases) {
    outcome o = run(c.args, "pw\n");
    EXPECT_EQ(o.status, 2) << joined(c.args);
    EXPECT_EQ(o.out, "") << joined(c.args);
    if (c.error.empty()) {
      EXPECT_NE(o.err.find("Usage: halvern-host COMMAND"), std::string::npos) << o.err;
      continue;
    }
    EXPECT_EQ(o.err, c.error + "\nTry '" + c.hint_for + " --help' for more information.\n") << joined(c.args);
  }
  // Nothing was served or written on the way.
  EXPECT_NE(access(dir.file("accounts").c_str(), F_OK), 0);
  EXPECT_NE(access(dir.file("events.log").c_str(), F_OK), 0);
}

TEST(HostCommandLine, OptionsTakeTheLongFormsAndAnyOrder) {
  halvern_test::TempDir dir;
  const std::string base = dir.path();
  EXPECT_EQ(run({"passwd", "alice", "--base-dir=" + base}, "pw one two\n").status, 0);
  EXPECT_EQ(run({"check", "--base-dir", base, "alice"}, "pw one two\n").status, 0);
  // "--" ends the options: a name may begin with a dash.
  EXPECT_EQ(run({"passwd", "--base-dir", base, "--", "-dash"}, "pw two three\n").status, 0);
  EXPECT_EQ(run({"check", "--base-dir", base, "--", "-dash"}, "pw two three\n").status, 0);
}

// Runs halvern-host with its standard error on a file of dir's (where
// JOURNAL_STREAM, when journal is "match", names that very file, as
// systemd names the journal's stream); the status, and the file's text.
outcome run_with_stderr_file(const halvern_test::TempDir &dir, const std::vector<std::string> &args,
                             const std::string &input, const std::string &journal) {
  const std::string file = dir.file("stderr.txt");
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  struct stat st {};
  fstat(fd, &st);
  if (journal == "match")
    setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  else if (!journal.empty())
    setenv("JOURNAL_STREAM", journal.c_str(), 1);
  // The child inherits the test's standard error: point it at the file
  // for the run.
  const int saved = dup(2);
  dup2(fd, 2);
  outcome o;
  o.status = run_host_command(args, input, &o.out);
  dup2(saved, 2);
  close(saved);
  close(fd);
  unsetenv("JOURNAL_STREAM");
  o.err = halvern_test::read_file(file);
  return o;
}

// The journal reads the priority from a prefix; a terminal, a pipe or a
// file gets the plain line, and so does a standard error that was
// redirected away from the journal's stream.
TEST(HostCommandLine, HostMessagesCarryAPriorityOnlyOnTheJournalsStream) {
  halvern_test::TempDir dir;
  struct stat null_st {};
  ASSERT_EQ(stat("/dev/null", &null_st), 0);
  const std::string elsewhere = std::to_string(null_st.st_dev) + ":" + std::to_string(null_st.st_ino);
  struct {
    const char *label;
    std::string journal;
    std::string prefix;
  } const cases[] = {
      {"no journal", "", ""},
      {"the journal's stream", "match", "<3>"},
      {"redirected away from the journal", elsewhere, ""},
      {"a malformed JOURNAL_STREAM", "12", ""},
  };
  for (const auto &c : cases) {
    outcome o = run_with_stderr_file(dir, {"passwd", "--base-dir", dir.path(), "alice"}, "", c.journal);
    EXPECT_EQ(o.status, 1) << c.label;
    EXPECT_EQ(o.err, c.prefix + "halvern-host: passwd: no password given on standard input\n") << c.label;
  }
}

TEST(HostCommandLine, HostMessagesStayOnOneLine) {
  halvern_test::TempDir dir;
  // A name with a line end in it is refused, and the message that names it
  // is still one line.
  outcome odd = run({"passwd", "--base-dir", dir.path(), "bad\nname"}, "pw\n");
  EXPECT_EQ(odd.status, 1);
  EXPECT_EQ(odd.err.rfind("halvern-host: passwd: the password of 'bad\\x0Aname' could not be set", 0), 0u)
      << odd.err;
  EXPECT_EQ(std::count(odd.err.begin(), odd.err.end(), '\n'), 1) << odd.err;
}

}  // namespace

// Every command and option that the usage lists has its place in the
// manual page: a new option without its documentation fails here.
TEST(HostCommandLine, TheManualPageCoversEveryCommandAndOption) {
  std::string page = halvern_test::read_file(std::string(HALVERN_SOURCE_DIR) + "/docs/halvern-host.8");
  ASSERT_FALSE(page.empty());
  // The roff source writes a dash as "\-".
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);

  outcome program = run({"--help"});
  std::vector<std::string> commands;
  size_t at = program.out.find("Commands:\n");
  ASSERT_NE(at, std::string::npos) << program.out;
  std::istringstream lines(program.out.substr(at));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  ASSERT_GE(commands.size(), 4u) << program.out;
  for (const auto &command : commands) {
    EXPECT_NE(page.find("\n.SS " + command + "\n"), std::string::npos) << "no section for the command " << command;
    outcome help = run({command, "--help"});
    std::istringstream usage(help.out);
    for (std::string line; std::getline(usage, line);) {
      size_t dash = line.find("--");
      if (dash == std::string::npos || line.rfind("Usage:", 0) == 0) continue;
      std::string option = line.substr(dash, line.find(' ', dash) - dash);
      if (option == "--help") continue;  // every command's, described once under OPTIONS
      // An option with an argument is written ".BI --name ARG", a flag ".B --name".
      bool found = page.find("\n.BI " + option + " ") != std::string::npos ||
                   page.find("\n.B " + option + "\n") != std::string::npos;
      EXPECT_TRUE(found) << command << ": " << option;
    }
  }
}
