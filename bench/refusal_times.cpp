/*
 * Times refused logins against account files it builds in a temporary directory, then compares the
 * medians with that of an unknown name. One measurement covers a small file with one account per
 * stored scheme, the other a large passwd-file with known names at both ends. Both go through the
 * same round loop, which treats the first case in the list as the baseline, so the unknown name
 * must stay first. The directory is removed before the results are judged.
 */
#include "refusal_times.h"

#include <crypt.h>
#include <stdlib.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/password_hash.h"
#include "server_process.h"

namespace {

// The right password of every account; the refusals all try another.
constexpr const char right_password[] = "bench-secret";
constexpr const char wrong_password[] = "bench-wrong";

// A crypt text of right_password for prefix and count, made by libxcrypt.
std::string crypt_text(const char *prefix, unsigned long count) {
  char salt[16];
  // A "*" stands for failure throughout: it cannot occur in a valid crypt text, so callers can
  // search for it after joining several texts.
  if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) return "*";
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefix, count, salt, sizeof salt, setting, sizeof setting)) return "*";
  crypt_data data{};
  const char *made = crypt_rn(right_password, setting, &data, sizeof data);
  // libxcrypt reports failure either as null or as a text starting with '*', and both become the
  // same marker.
  return made && made[0] != '*' ? made : "*";
}

// One login through the host's entries, refused or not: milliseconds.
double login_ms(account_backend &backend, const std::string &name, const char *password) {
  char user_name[256];
  unsigned char account[256];
  const auto start = std::chrono::steady_clock::now();
  // An unknown name skips the check, so its time is whatever the look-up alone takes, as in the
  // service.
  if (accounts_lookup_in(backend, name.c_str(), user_name, account) == 1)
    accounts_check_in(backend, user_name, account, password);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's times in round order. For an even number the upper
// middle value is returned; the round counts used here are all odd.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One row of a table: the name to log in with and one time added per round.
struct login_case {
  const char *label;
  std::string name;
  std::vector<double> times;
};

// Each round logs in once per case, so that a slow moment of the machine
// falls on every case alike. Prints the medians and their ratios to the
// first case's.
void measure_cases(account_backend &backend, std::vector<login_case> &cases, int rounds) {
  for (int round = 0; round < rounds; ++round)
    for (login_case &c : cases) c.times.push_back(login_ms(backend, c.name, wrong_password));
  // With a base of 40 ms, a case at 30 ms prints as 0.75; a base of zero prints 0 rather than
  // dividing by it.
  const double base = median(cases.front().times);
  for (const login_case &c : cases)
    std::printf("  %-34s %9.2f ms  %5.2f of the unknown name's\n", c.label, median(c.times),
                base > 0 ? median(c.times) / base : 0);
}

// Answers null after printing the reason, so callers only need to pass the failure on.
std::unique_ptr<account_backend> open_backend(const std::string &spec, const std::string &base_dir) {
  accounts_config config;
  config.backend_name = spec;
  config.base_dir = base_dir;
  std::string error;
  std::unique_ptr<account_backend> backend = accounts_open(config, &error);
  if (!backend) std::fprintf(stderr, "refusal times: %s\n", error.c_str());
  return backend;
}

// Refusals by stored scheme, on the base directory's account file.
bool measure_schemes(const std::string &dir, bool quick, double *md5_ratio, double *sha512_ratio) {
  std::string yescrypt;
  if (!password_hash_new(right_password, yescrypt)) return false;
  // The yescrypt text goes in without a scheme tag, while the others name theirs in braces. The
  // account names must match those in the case list below.
  const std::string text = "yescrypt:" + yescrypt + "\nmd5:{MD5-CRYPT}" + crypt_text("$1$", 0) +
                           "\nsha512:{SHA512-CRYPT}" + crypt_text("$6$", 0) + "\nsha256:{SHA256-CRYPT}" +
                           crypt_text("$5$", 0) + "\nplain:{PLAIN}" + right_password + "\n";
  // One '*' anywhere means that some crypt_text call failed, so a single search covers all three
  // hashes.
  if (text.find('*') != std::string::npos || !write_text(dir + "/accounts", text)) return false;
  const std::unique_ptr<account_backend> backend = open_backend("file", dir);
  // The hashing must be ready before the first round, or the measurement is given up.
  if (!backend || !password_hash_prepare()) return false;
  std::vector<login_case> cases = {
      {"unknown name", "nobody-here", {}},         {"yescrypt account, wrong password", "yescrypt", {}},
      {"{MD5-CRYPT} account", "md5", {}},          {"{SHA512-CRYPT} account", "sha512", {}},
      {"{SHA256-CRYPT} account", "sha256", {}},    {"{PLAIN} account", "plain", {}},
  };
  const int rounds = quick ? 15 : 41;
  std::printf("refusals by stored scheme (configured: yescrypt; median of %d, lookup + check):\n", rounds);
  measure_cases(*backend, cases, rounds);
  // The indexes follow the order of the case list: 0 is the unknown name, 2 the MD5-CRYPT account
  // and 3 the SHA512-CRYPT one.
  const double base = median(cases[0].times);
  *md5_ratio = base > 0 ? median(cases[2].times) / base : 0;
  *sha512_ratio = base > 0 ? median(cases[3].times) / base : 0;
  return true;
}

// Logins on a passwd-file of about megabytes MB: names at its start and
// end, and an unknown one.
bool measure_large_file(const std::string &dir, bool quick, double *known_ratio) {
  const int megabytes = 20;
  // All filler lines share this one hash, so building the file costs a single SHA512-CRYPT
  // computation instead of one per line.
  const std::string hash = "{SHA512-CRYPT}" + crypt_text("$6$", 0);
  std::string yescrypt;
  if (!password_hash_new(right_password, yescrypt) || hash.find('*') != std::string::npos) return false;
  std::string text = "first:" + yescrypt + ":1000:1000::/home/first:/bin/sh\n";
  char line[512];
  // Shifting by 20 turns megabytes into bytes, 20,971,520 here; the loop ends with the first line
  // that reaches that size.
  for (int i = 0; text.size() < static_cast<size_t>(megabytes) << 20; ++i) {
    std::snprintf(line, sizeof line, "filler-%07d:%s:%d:%d::/home/filler-%07d:/bin/sh\n", i, hash.c_str(), 10000 + i,
                  10000 + i, i);
    text += line;
  }
  // Added after the filling, so that this name sits behind every filler line while "first" sits
  // before them.
  text += "last:" + yescrypt + ":1000:1000::/home/last:/bin/sh\n";
  const std::string path = dir + "/users";
  if (!write_text(path, text)) return false;
  const std::unique_ptr<account_backend> backend = open_backend("passwd-file:" + path, dir);
  if (!backend) return false;
  std::vector<login_case> cases = {
      {"unknown name", "nobody-here", {}},
      {"known name, first line", "first", {}},
      {"known name, last line", "last", {}},
  };
  const int rounds = quick ? 7 : 21;
  std::printf("a %.1f MB passwd-file (median of %d, lookup + check, wrong password):\n",
              static_cast<double>(text.size()) / (1 << 20), rounds);
  measure_cases(*backend, cases, rounds);
  // The slower of the two known names is the one compared: medians of 10 and 12 ms against a base
  // of 10 give 1.2.
  const double base = median(cases[0].times);
  *known_ratio = base > 0 ? std::max(median(cases[1].times), median(cases[2].times)) / base : 0;
  return true;
}

const char *verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int run_refusal_times(bool quick) {
  // A writable array, because mkdtemp replaces the X characters in place with the name it created.
  char pattern[] = "/tmp/halvern-refusal-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  double md5 = 0, sha512 = 0, known = 0;
  // The large file is built only if the first measurement succeeded; either way control reaches
  // the removal below.
  const bool measured = measure_schemes(dir, quick, &md5, &sha512) && measure_large_file(dir, quick, &known);
  // Passing an error code keeps a failed removal from throwing, and the result is not looked at.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (!measured) {
    std::fprintf(stderr, "refusal times: the account files could not be set up\n");
    return 1;
  }
  std::printf("goal: {MD5-CRYPT} and {SHA512-CRYPT} refused no faster than 0.7 of an unknown name: %.2f, %.2f %s\n",
              md5, sha512, verdict(md5 >= 0.7 && sha512 >= 0.7));
  std::printf("goal: a known name on the large file within 0.1 of an unknown name's time: %.2f %s\n", known,
              verdict(known >= 0.9 && known <= 1.1));
  // A goal that is not met shows only in the printed text; the answer is still 0 because the
  // measuring itself worked.
  return 0;
}
