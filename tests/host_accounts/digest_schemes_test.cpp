// Stored hashes of the digest schemes, PBKDF2 and SCRAM: those Dovecot's
// own tool makes, checked through a passwd-file by the built halvern-host;
// the same computed by OpenSSL's command-line tool, checked in process;
// malformed texts refused; a change with KEEP_SCHEME kept in the family.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/hashing/password_hash.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TempDir;
using halvern_test::write_file;

// Makes password hashes with external command-line tools and feeds them to the code under test, so
// that its answers are held against independent implementations. The helpers run shell pipelines
// and hand back text; digest_text, pbkdf2_hex and scram_text build stored forms from it, which
// openssl_hashes collects and the malformed cases take apart. password_hash_configured_count is
// read before and after refusals to show that they cost hashing work. The last test switches
// settings that outlive it, so a guard object resets them.
constexpr char password[] = "p\xc3\xa4 ss w0rd";  // a space and a non-ASCII letter
// Differs from password only in the case of its last letter.
constexpr char wrong[] = "p\xc3\xa4 ss w0rD";

// Standard output of a shell command, its last newline cut; "" when it
// failed.
std::string shell(const std::string &command) {
  // Each helper's text passes through here, so a tool that fails shows up as an empty string,
  // which the tests look for before they trust a hash.
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // This is the shell's exit status, which for a pipeline is that of its last command.
  const int status = pclose(pipe);
  if (status != 0) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Asked before the doveadm helpers are used: one test is skipped without the tool, others only
// leave out their cross-check.
bool doveadm_present() { return access("/usr/bin/doveadm", X_OK) == 0; }

// The passwords and hashes here hold no single quote.
std::string doveadm_hash(const std::string &scheme, const char *pw) {
  return shell("doveadm pw -s '" + scheme + "' -p '" + pw + "' 2>/dev/null");
}

bool doveadm_verifies(const std::string &hash, const char *pw) {
  const std::string command = "doveadm pw -t '" + hash + "' -p '" + pw + "' >/dev/null 2>&1";
  const int status = system(command.c_str());
  // WEXITSTATUS means something only after a normal exit, so a tool ended by a signal counts as
  // not verifying.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Shell pieces for OpenSSL's tool: a printf of the bytes in hex, and how
// raw bytes on standard input become base64 or hex.
std::string printf_bytes(const std::string &hex) {
  std::string escaped;
  char octal[8];  // the shell's printf knows octal escapes, not hex ones
  // Takes two hex digits at a time: "0a1b" gives 10 and 27, written as \012 and \033. Empty input
  // gives printf '', which prints nothing; the unsalted digests rely on that.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    escaped += octal;
  }
  // The single quotes keep the shell from touching the backslashes, so that printf gets them.
  return "printf '" + escaped + "'";
}
// -A keeps the base64 on one line; without it the tool breaks long output into several.
constexpr char to_base64[] = " | openssl base64 -A";
// -v makes od print repeated lines in full instead of a star, and tr joins the digits into one
// string.
constexpr char to_hex[] = " | od -An -v -tx1 | tr -d ' \\n'";

// md(password || salt) || salt, encoded.
std::string digest_text(const char *md, const std::string &salt_hex, const char *encode) {
  // The salt is printed twice, once into the digest and once behind its raw bytes, and the whole
  // is then encoded. With SHA-1 and a 4-byte salt that is 20 + 4 = 24 bytes, or 32 base64
  // characters. The password goes through '%s' so that printf does not read it as a format.
  return shell(std::string("( (printf '%s' '") + password + "'; " + printf_bytes(salt_hex) + ") | openssl dgst -" +
               md + " -binary; " + printf_bytes(salt_hex) + ")" + encode);
}

// The lowercase hex of PBKDF2 of password with salt_hex.
std::string pbkdf2_hex(const char *md, const std::string &salt_hex, int rounds, int bytes) {
  // The tool prints uppercase byte pairs separated by colons; the tr commands remove the colons
  // and lower the letters. Asking for 20 bytes gives 40 digits.
  return shell(std::string("openssl kdf -keylen ") + std::to_string(bytes) + " -kdfopt digest:" + md + " -kdfopt 'pass:" +
               password + "' -kdfopt hexsalt:" + salt_hex + " -kdfopt iter:" + std::to_string(rounds) +
               " PBKDF2 | tr -d ':\\n' | tr A-F a-f");
}

// A SCRAM stored text made step by step with the tool.
std::string scram_text(const char *md, const char *md_lower, int bytes, const std::string &salt_hex, int rounds) {
  // The salted password becomes the HMAC key for both parts: the stored key is the digest of
  // HMAC("Client Key"), the server key is HMAC("Server Key") itself. bytes has to be the digest's
  // own size, 20 for SHA-1 and 32 for SHA-256.
  const std::string salted = pbkdf2_hex(md, salt_hex, rounds, bytes);
  const std::string hmac = std::string("openssl mac -digest ") + md + " -macopt hexkey:" + salted + " -binary HMAC";
  const std::string stored = shell("printf 'Client Key' | " + hmac + " | openssl dgst -" + md_lower + " -binary" + to_base64);
  const std::string server = shell("printf 'Server Key' | " + hmac + to_base64);
  const std::string salt = shell(printf_bytes(salt_hex) + to_base64);
  // One missing part empties the whole text, so callers need only one check for emptiness.
  if (salted.empty() || stored.empty() || server.empty() || salt.empty()) return "";
  return std::to_string(rounds) + "," + salt + "," + stored + "," + server;
}

// what names the scheme in failure messages; text is the complete stored hash with its prefix.
struct made_hash {
  const char *what;
  std::string text;
};

// One hash of password in each scheme, made by OpenSSL's tool.
std::vector<made_hash> openssl_hashes() {
  const std::string salt = "0a1b2c3d";
  // Some prefixes vary in case, as {ssha256} and {SSHA512.HEX} do, and must still be recognised.
  // One salt is lengthened by ff00, so it ends in a zero byte and cannot be handled as a C string.
  // PBKDF2 uses the characters of its salt as they stand, so the hex given to the tool spells
  // "k7.SvS".
  return {
      {"SHA", "{SHA}" + digest_text("sha1", "", to_base64)},
      {"SHA1.hex", "{SHA1.hex}" + digest_text("sha1", "", to_hex)},
      {"SHA256", "{SHA256}" + digest_text("sha256", "", to_base64)},
      {"SHA512.b64", "{SHA512.b64}" + digest_text("sha512", "", to_base64)},
      {"PLAIN-MD5", "{PLAIN-MD5}" + digest_text("md5", "", to_hex)},
      {"LDAP-MD5", "{LDAP-MD5}" + digest_text("md5", "", to_base64)},
      {"SSHA", "{SSHA}" + digest_text("sha1", salt, to_base64)},
      {"SSHA256", "{ssha256}" + digest_text("sha256", salt, to_base64)},
      {"SSHA512.hex", "{SSHA512.HEX}" + digest_text("sha512", salt, to_hex)},
      {"SSHA512.base64", "{SSHA512.base64}" + digest_text("sha512", salt + "ff00", to_base64)},
      {"SMD5", "{SMD5}" + digest_text("md5", salt, to_base64)},
      {"PBKDF2", "{PBKDF2}$1$k7.SvS$5000$" + pbkdf2_hex("SHA1", "6b372e537653", 5000, 20)},  // salt "k7.SvS"
      {"SCRAM-SHA-1", "{SCRAM-SHA-1}" + scram_text("SHA1", "sha1", 20, "00112233445566778899aabbccddeeff", 4096)},
      {"SCRAM-SHA-256", "{SCRAM-SHA-256}" + scram_text("SHA256", "sha256", 32, "0011223344556677", 4096)},
  };
}

TEST(DigestSchemes, DoveadmHashesAreCheckedThroughAPasswdFile) {
  if (!doveadm_present()) GTEST_SKIP() << "doveadm is not installed (package dovecot-core): its hashes are not tried";
  TempDir dir;
  const std::string users = dir.file("users");
  const char *const schemes[] = {"SSHA512",       "SHA512",       "SSHA256",    "SHA256",     "SSHA",
                                 "SHA",           "PBKDF2",       "PLAIN-MD5",  "SCRAM-SHA-1", "SCRAM-SHA-256",
                                 "SHA512-CRYPT",  "BLF-CRYPT",    "SHA512.b64", "SSHA512.hex"};
  // The file is rewritten for each scheme, and the wanted user stands on the second line, behind
  // another account with a different password.
  for (const char *scheme : schemes) {
    const std::string hash = doveadm_hash(scheme, password);
    ASSERT_FALSE(hash.empty()) << scheme;
    ASSERT_TRUE(write_file(users, "other:{PLAIN}x:1001:1001::/home/other::\n"
                                  "user:" + hash + ":1000:1000::/home/user::\n"));
    // The command reads the password from standard input and exits with 0 for a match and 1 for a
    // refusal; a bare line feed stands for the empty password.
    const std::vector<std::string> check = {"check", "--base-dir", dir.path(), "--accounts", "passwd-file:" + users,
                                            "user"};
    EXPECT_EQ(run_host_command(check, std::string(password) + "\n"), 0) << hash;
    EXPECT_EQ(run_host_command(check, std::string(wrong) + "\n"), 1) << hash;
    EXPECT_EQ(run_host_command(check, "\n"), 1) << hash;
  }
}

TEST(DigestSchemes, OpenSslToolHashesMatchOnlyTheirPassword) {
  for (const made_hash &h : openssl_hashes()) {
    // When there is no brace, find returns npos, and adding 1 wraps it to 0, which fails here.
    ASSERT_GT(h.text.find('}') + 1, 0u);
    // A brace at the very end means that no hash follows: "{SHA}" alone gives 5 < 5.
    ASSERT_LT(h.text.find('}') + 1, h.text.size()) << h.what << ": the tool made nothing";
    EXPECT_TRUE(password_hash_matches(password, h.text)) << h.what << " " << h.text;
    // A refusal costs a hash of the configured scheme, as an unknown name's.
    const unsigned long before = password_hash_configured_count();
    EXPECT_FALSE(password_hash_matches(wrong, h.text)) << h.what;
    EXPECT_FALSE(password_hash_matches("", h.text)) << h.what;
    // The two refusals above must each have added at least one hash of the configured scheme.
    EXPECT_GE(password_hash_configured_count(), before + 2) << h.what;
    if (doveadm_present()) {
      EXPECT_TRUE(doveadm_verifies(h.text, password)) << h.what << ": Dovecot reads it otherwise";
    }
  }
}

// Many account threads checking at once (every digest here is the calling
// thread's): each answer is still right, with nothing shared between them.
TEST(DigestSchemes, ChecksFromManyThreadsAtOnceAgree) {
  // Made once before the threads start and only read by them.
  const std::vector<made_hash> hashes = openssl_hashes();
  std::atomic<int> wrong_answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < hashes.size(); ++i) {
          // Each thread starts at another place in the list, so different schemes are checked side
          // by side: with 14 hashes, thread 3 begins at index 3 and thread 15 at index 1.
          const made_hash &h = hashes[(i + static_cast<size_t>(t)) % hashes.size()];
          // Either a refused right password or an accepted wrong one makes the answer wrong.
          if (!password_hash_matches(password, h.text) || password_hash_matches(wrong, h.text)) ++wrong_answers;
        }
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong_answers.load(), 0);
}

// Each malformed text, derived from a good one, is refused even with the
// right password, and costs the configured scheme's hash.
TEST(DigestSchemes, MalformedTextsMatchNothing) {
  const std::string sha = digest_text("sha1", "", to_base64);            // 20 bytes
  const std::string md5_hex = digest_text("md5", "", to_hex);            // 32 hex digits
  const std::string sha_salted = digest_text("sha1", "0a1b2c3d", to_base64);
  const std::string pbkdf2 = pbkdf2_hex("SHA1", "6b372e537653", 5000, 20);
  const std::string scram = scram_text("SHA256", "sha256", 32, "0011223344556677", 4096);
  ASSERT_FALSE(sha.empty() || md5_hex.empty() || sha_salted.empty() || pbkdf2.empty() || scram.empty());
  // The unspoiled texts have to match first; otherwise the refusals below could come from a bad
  // starting text instead of the fault put into it.
  ASSERT_TRUE(password_hash_matches(password, "{SHA}" + sha));
  ASSERT_TRUE(password_hash_matches(password, "{PLAIN-MD5}" + md5_hex));
  ASSERT_TRUE(password_hash_matches(password, "{SSHA}" + sha_salted));
  ASSERT_TRUE(password_hash_matches(password, "{PBKDF2}$1$k7.SvS$5000$" + pbkdf2));
  ASSERT_TRUE(password_hash_matches(password, "{SCRAM-SHA-256}" + scram));
  // The text reads rounds, salt, stored key, server key; the three commas let the cases below swap
  // or drop single fields.
  const size_t c1 = scram.find(','), c2 = scram.find(',', c1 + 1), c3 = scram.find(',', c2 + 1);
  const std::string scram_salt = scram.substr(c1 + 1, c2 - c1 - 1);
  const std::string scram_stored = scram.substr(c2 + 1, c3 - c2 - 1);
  const std::string scram_server = scram.substr(c3 + 1);
  const std::string sha1_of_something = digest_text("sha1", "00", to_base64);  // 21 bytes, base64 of a SHA-1

  // Several of these decode without error and are wrong only in size or content. 32 hex digits are
  // also valid base64, but give 24 bytes where MD5 has 16; 38 digits of a PBKDF2 key give 19 bytes
  // of 20; and the SCRAM cases with a key put in the other's place keep four well-formed fields.
  struct {
    const char *fault;
    std::string text;
  } const cases[] = {
      {"base64 with a bad character", "{SHA}" + sha.substr(0, 5) + "*" + sha.substr(6)},
      {"base64 padding in the middle", "{SHA}" + sha.substr(0, 4) + "====" + sha.substr(4)},
      {"base64 cut short", "{SHA}" + sha.substr(0, sha.size() - 1)},
      {"base64 with a line break", "{SHA}" + sha.substr(0, 8) + "\n" + sha.substr(8)},
      {"a digest one byte long", "{SHA}" + sha_salted},
      {"an SHA-1 digest as SHA-256", "{SHA256}" + sha},
      {"hex of odd length", "{PLAIN-MD5}" + md5_hex.substr(1)},
      {"hex with a non-hex digit", "{PLAIN-MD5}" + md5_hex.substr(0, 31) + "g"},
      {"hex read as base64", "{PLAIN-MD5.b64}" + md5_hex},
      {"no salt at all", "{SSHA}" + sha},
      {"a salted hash without its salt", "{SSHA}" + sha_salted.substr(0, 28)},
      {"a salted hash for the unsalted scheme", "{SHA}" + sha1_of_something},
      {"an unknown encoding", "{SHA.b32}" + sha},
      {"an encoding on PBKDF2", "{PBKDF2.hex}$1$k7.SvS$5000$" + pbkdf2},
      {"PBKDF2 of another version", "{PBKDF2}$2$k7.SvS$5000$" + pbkdf2},
      {"PBKDF2 without a salt", "{PBKDF2}$1$$5000$" + pbkdf2},
      {"PBKDF2 with no rounds", "{PBKDF2}$1$k7.SvS$0$" + pbkdf2},
      {"PBKDF2 with too many rounds", "{PBKDF2}$1$k7.SvS$999999999999$" + pbkdf2},
      {"PBKDF2 with rounds not a number", "{PBKDF2}$1$k7.SvS$5000x$" + pbkdf2},
      {"PBKDF2 missing a field", "{PBKDF2}$1$5000$" + pbkdf2},
      {"PBKDF2 with a field too many", "{PBKDF2}$1$k7.SvS$5000$" + pbkdf2 + "$00"},
      {"PBKDF2 with a short key", "{PBKDF2}$1$k7.SvS$5000$" + pbkdf2.substr(0, 38)},
      {"SCRAM missing a field", "{SCRAM-SHA-256}4096," + scram_salt + "," + scram_stored},
      {"SCRAM with no iterations", "{SCRAM-SHA-256}0," + scram_salt + "," + scram_stored + "," + scram_server},
      {"SCRAM with a bad salt", "{SCRAM-SHA-256}4096,!!!!," + scram_stored + "," + scram_server},
      {"SCRAM keys of SHA-1's size", "{SCRAM-SHA-256}4096," + scram_salt + "," + sha + "," + sha},
      {"SCRAM with another server key", "{SCRAM-SHA-256}4096," + scram_salt + "," + scram_stored + "," + scram_stored},
      {"SCRAM with another stored key", "{SCRAM-SHA-256}4096," + scram_salt + "," + scram_server + "," + scram_server},
      {"SCRAM with other iterations", "{SCRAM-SHA-256}4097," + scram_salt + "," + scram_stored + "," + scram_server},
      {"SCRAM-SHA-1 for a SHA-256 text", "{SCRAM-SHA-1}" + scram},
      {"an empty body", "{SSHA512}"},
      {"an unclosed prefix", "{SSHA512" + sha},
  };
  for (const auto &c : cases) {
    // Read anew for each case, so the hashing done for one refusal cannot count for the next.
    const unsigned long before = password_hash_configured_count();
    EXPECT_FALSE(password_hash_matches(password, c.text)) << c.fault << ": " << c.text;
    EXPECT_GE(password_hash_configured_count(), before + 1) << c.fault;
  }
}

// Resets both settings when the test's scope ends, also when a failed ASSERT returns early, so
// tests run later in this process do not inherit them. It sets fixed values, no keeping and
// yescrypt, and does not remember what was set before.
struct keep_settings {
  ~keep_settings() {
    password_hash_set_keep(false);
    password_hash_set_scheme(new_hash_scheme::yescrypt);
  }
};

// Gives "" for a name that is not in the text. The hash is copied into its own string, so the
// result stays valid after a temporary file text is gone.
std::string hash_of(const std::string &file_text, const char *name) {
  account_entry entry;
  return account_file_find(file_text, name, &entry) ? std::string(account_entry_hash(file_text, entry)) : "";
}

// Does a lookup first, because the change takes the user name and account data that the lookup
// fills in. -2 marks a failed lookup. Mind the order of the passwords: current comes first here,
// but accounts_change_in takes the new one first.
int change(account_backend &backend, const char *name, const char *current, const char *new_password) {
  char user_name[256];
  unsigned char account[256];
  if (accounts_lookup_in(backend, name, user_name, account) != 1) return -2;
  return accounts_change_in(backend, user_name, account, new_password, current);
}

TEST(DigestSchemes, KeepSchemeWritesAChangeInTheLinesFamily) {
  const keep_settings restore;
  TempDir dir;
  const std::string path = dir.file("users");
  const std::string salt = "0a1b2c3d";
  // Unsalted digests are expected to move to their salted relative, such as {SHA} to {SSHA}, and a
  // bare $6$ text stays without a prefix. MD5-CRYPT and PLAIN are not kept: they become yescrypt
  // even when keeping is on.
  struct {
    const char *name;
    std::string stored;
    std::string kept;  // what the new hash starts with when kept
  } const cases[] = {
      {"sha", "{SHA}" + digest_text("sha1", "", to_base64), "{SSHA}"},
      {"sha256", "{SHA256}" + digest_text("sha256", "", to_base64), "{SSHA256}"},
      {"md5", "{PLAIN-MD5}" + digest_text("md5", "", to_hex), "{SMD5}"},
      {"ssha512hex", "{SSHA512.hex}" + digest_text("sha512", salt, to_hex), "{SSHA512.HEX}"},
      {"pbkdf2", "{PBKDF2}$1$k7.SvS$6000$" + pbkdf2_hex("SHA1", "6b372e537653", 6000, 20), "{PBKDF2}$1$"},
      {"pbkdf2low", "{PBKDF2}$1$k7.SvS$10$" + pbkdf2_hex("SHA1", "6b372e537653", 10, 20), "{PBKDF2}$1$"},
      {"scram", "{SCRAM-SHA-256}" + scram_text("SHA256", "sha256", 32, "0011223344556677", 5000), "{SCRAM-SHA-256}5000,"},
      {"sha512crypt", "{SHA512-CRYPT}" + shell(std::string("openssl passwd -6 -salt abcdefgh '") + password + "'"),
       "{SHA512-CRYPT}$6$"},
      {"bare6", shell(std::string("openssl passwd -6 -salt abcdefgh '") + password + "'"), "$6$"},
      {"md5crypt", "{MD5-CRYPT}" + shell(std::string("openssl passwd -1 -salt abcdefgh '") + password + "'"), "$y$"},
      {"plain", std::string("{PLAIN}") + password, "$y$"},
  };
  std::string text;
  for (const auto &c : cases) {
    ASSERT_GT(c.stored.size(), 12u) << c.name;
    text += std::string(c.name) + ":" + c.stored + ":1000:1000::/home/x::\n";
  }
  // The first pass shows that without keeping every line turns into "$y$"; the second starts from
  // the same stored hashes with keeping on.
  for (const bool keep : {false, true}) {
    // Written again in each pass, because the changes of the pass before have replaced its hashes.
    ASSERT_TRUE(write_file(path, text));
    password_hash_set_keep(keep);
    const std::unique_ptr<account_backend> backend = file_backend_open(path);
    for (const auto &c : cases) {
      // All accounts share one file, so each change is also made in a file that already holds the
      // new hashes of the accounts before it.
      ASSERT_EQ(change(*backend, c.name, password, "n3w pass"), 1) << c.name;
      const std::string made = hash_of(read_file(path), c.name);
      EXPECT_EQ(made.rfind(keep ? c.kept : "$y$", 0), 0u) << c.name << " kept " << keep << ": " << made;
      EXPECT_TRUE(password_hash_matches("n3w pass", made)) << c.name << ": " << made;
      EXPECT_FALSE(password_hash_matches(password, made)) << c.name;
      if (keep && made[0] == '{' && doveadm_present()) {  // a bare text is read by Dovecot's default scheme
        EXPECT_TRUE(doveadm_verifies(made, "n3w pass")) << c.name << ": " << made;
      }
    }
  }
  // Rounds are kept, never lowered below the scheme's usual count.
  const std::string now = read_file(path);
  // The file is still as the second pass left it, with keeping on: 6000 rounds stay 6000, while 10
  // are raised to 5000.
  EXPECT_NE(hash_of(now, "pbkdf2").find("$6000$"), std::string::npos);
  EXPECT_NE(hash_of(now, "pbkdf2low").find("$5000$"), std::string::npos);
}

}  // namespace
