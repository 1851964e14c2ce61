// Server keys: generation into a keyset, loading, release, the keyset
// password setting, descriptions of a key, and the certificate viewer.
#include <string>

#include "cryptlib_fixture.h"
#include "secure/certificates.h"
#include "secure/keys.h"
#include "support/temp_dir.h"

using namespace secure_test;
using halvern_test::TempDir;

namespace {

// A reference, not a copy: it is bound before any test runs, and the entries are read at each
// call, after the fixture has loaded the library.
const cryptlib_entry_table &c = cryptlib;

std::string subject_of(CRYPT_CERTIFICATE cert) {
  // Selects the subject as the name that the following read of the DN text refers to.
  c.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_NAME, CRYPT_UNUSED);
  return text_attribute(cert, CRYPT_CERTATTR_DN_TEXT);
}

class KeysTest : public CryptlibTest {
 protected:
  // The password setting outlives a test, so it goes back to the default here; otherwise a test
  // that set another one would change what later tests write and read.
  void TearDown() override {
    keyset_set_password(nullptr);
    CryptlibTest::TearDown();
  }
  TempDir dir_;
};

TEST_F(KeysTest, GeneratedKeyLoadsBackWithItsCertificate) {
  std::string path = dir_.windows_file("server.p12");
  ASSERT_EQ(key_generate(path.c_str(), "mail.example", "Halvern", "Post", "pm@mail.example"), 1);
  key_record *record = key_load(path.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->keyset_name), path);
  ASSERT_NE(record->private_key, 0);
  ASSERT_NE(record->certificate, 0);
  // The text starts with the organisation although the common name is the first argument of
  // key_generate.
  EXPECT_EQ(subject_of(record->certificate), "O=Halvern, OU=Post, CN=mail.example, emailAddress=pm@mail.example");
  EXPECT_EQ(text_attribute(record->private_key, CRYPT_CTXATTR_LABEL), "Private key");
  char text[cipher_description_size];
  EXPECT_EQ(cipher_description(record->private_key, text), 1);
  EXPECT_STREQ(text, "RSA,  mode, keysize 2048 bits");  // a key has no mode

  // Copies of the handles, because the record may not be read once key_free has released it.
  CRYPT_CONTEXT key = record->private_key;
  CRYPT_CERTIFICATE cert = record->certificate;
  EXPECT_EQ(key_free(record), 1);
  EXPECT_EQ(c.cryptDestroyContext(key), CRYPT_ERROR_PARAM1);  // already destroyed
  EXPECT_EQ(c.cryptDestroyCert(cert), CRYPT_ERROR_PARAM1);
}

TEST_F(KeysTest, EmptyOptionalNamesAreLeftOut) {
  std::string path = dir_.windows_file("plain.p12");
  // An empty string and a null pointer both count as absent, so of the four names only CN=host
  // reaches the subject.
  ASSERT_EQ(key_generate(path.c_str(), "host", "", nullptr, ""), 1);
  key_record *record = key_load(path.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(subject_of(record->certificate), "CN=host");
  key_free(record);

  ASSERT_EQ(key_generate_simple(path.c_str(), "simple.example"), 1);  // replaces the keyset
  record = key_load(path.c_str());
  EXPECT_EQ(subject_of(record->certificate), "CN=simple.example");
  key_free(record);
}

TEST_F(KeysTest, AKeysetSaveThatCannotCompleteLeavesTheOldKeyset) {
  std::string path = dir_.windows_file("server.p12");
  ASSERT_EQ(key_generate_simple(path.c_str(), "host"), 1);
  // file() gives the host's path and windows_file() the path for the library's callers; both name
  // the same file, which lets the test compare its bytes.
  std::string before = halvern_test::read_file(dir_.file("server.p12"));
  key_record *loaded = key_load(path.c_str());
  ASSERT_NE(loaded->certificate, 0);
  key_record no_key = {};  // a certificate without its key
  // Borrowed from loaded, which still owns the certificate; no_key is therefore not passed to
  // key_free.
  no_key.certificate = loaded->certificate;
  key_record nothing = {};
  for (const key_record *record : {&no_key, &nothing}) {
    // An incomplete record has to be refused before the existing file is touched, so its bytes
    // must match those read earlier.
    EXPECT_EQ(keyset_save(record, path.c_str()), 0);
    EXPECT_EQ(halvern_test::read_file(dir_.file("server.p12")), before);
  }
  // A directory that does not exist: no keyset, no temporary file.
  EXPECT_EQ(keyset_save(loaded, dir_.windows_file("none\\server.p12").c_str()), 0);
  EXPECT_EQ(keyset_save(loaded, path.c_str()), 1);  // the complete record replaces it
  key_free(loaded);
  loaded = key_load(path.c_str());
  EXPECT_NE(loaded->private_key, 0);
  key_free(loaded);
}

TEST_F(KeysTest, AMissingKeysetGivesARecordWithoutObjects) {
  std::string path = dir_.windows_file("missing.p12");
  // A load that finds nothing still returns a record carrying the name, so callers have to test
  // the two handles and not just the pointer.
  key_record *record = key_load(path.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->private_key, 0);
  EXPECT_EQ(record->certificate, 0);
  EXPECT_EQ(std::string(record->keyset_name), path);
  EXPECT_EQ(key_free(record), 1);
  EXPECT_EQ(key_free(nullptr), 0);
}

TEST_F(KeysTest, KeysetsAreReadOnlyWithThePasswordTheyWereWrittenWith) {
  std::string path = dir_.windows_file("server.p12");
  ASSERT_EQ(key_generate_simple(path.c_str(), "host"), 1);
  // Written under the default password, which is "#7q-42~k".
  CRYPT_KEYSET keyset = 0;
  ASSERT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path.c_str(), CRYPT_KEYOPT_READONLY), 0);
  CRYPT_CONTEXT key = 0;
  // Reads the key straight through the library instead of key_load, so the result shows which
  // password protects the file itself.
  EXPECT_EQ(c.cryptGetPrivateKey(keyset, &key, CRYPT_KEYID_NAME, "Private key", "#7q-42~k"), CRYPT_OK);
  c.cryptDestroyContext(key);
  c.cryptKeysetClose(keyset);

  // This changes the password used from now on, not the file, which stays encrypted under the
  // default.
  ASSERT_EQ(keyset_set_password("another pass phrase"), 1);
  key_record *record = key_load(path.c_str());
  EXPECT_EQ(record->private_key, 0);  // not with another password
  EXPECT_NE(record->certificate, 0);  // the certificate is public
  key_free(record);

  // Written again under the new password, the key loads; after the reset to the default below, the
  // same file withholds it.
  ASSERT_EQ(key_generate_simple(path.c_str(), "host"), 1);
  record = key_load(path.c_str());
  EXPECT_NE(record->private_key, 0);
  key_free(record);
  ASSERT_EQ(keyset_set_password(nullptr), 1);
  record = key_load(path.c_str());
  EXPECT_EQ(record->private_key, 0);
  key_free(record);
}

TEST_F(KeysTest, PasswordSettingRefusesEmptyAndOverlongTexts) {
  // One more than the longest password, for the terminator.
  char password[keyset_password_max + 1];
  EXPECT_EQ(keyset_set_password(""), 0);
  // One character over the limit is refused, and the read below shows that the earlier password
  // stays in force. Exactly keyset_password_max characters are accepted.
  EXPECT_EQ(keyset_set_password(std::string(keyset_password_max + 1, 'x').c_str()), 0);
  keyset_password(password);
  EXPECT_STREQ(password, "#7q-42~k");
  EXPECT_EQ(keyset_set_password(std::string(keyset_password_max, 'y').c_str()), 1);
  keyset_password(password);
  EXPECT_EQ(std::string(password), std::string(keyset_password_max, 'y'));
}

TEST_F(KeysTest, CertificateViewerShowsSubjectIssuerValidityAndFingerprint) {
  std::string path = dir_.windows_file("server.p12");
  ASSERT_EQ(key_generate(path.c_str(), "mail.example", "Halvern", nullptr, nullptr), 1);
  key_record *record = key_load(path.c_str());
  // The attribute is binary, so it goes through hex before it can be compared with the text on
  // show.
  std::string digest = hex(text_attribute(record->certificate, CRYPT_CERTATTR_FINGERPRINT));
  key_free(record);
  std::string fingerprint;
  // Takes two digits for each byte and puts a colon before every pair but the first, so "ab12"
  // becomes "AB:12".
  for (size_t i = 0; i < digest.size(); i += 2) {
    if (i) fingerprint += ':';
    fingerprint += static_cast<char>(toupper(digest[i]));
    fingerprint += static_cast<char>(toupper(digest[i + 1]));
  }

  // With null buffers the call just returns the number of boxes so far. The test compares against
  // this number, since earlier tests in the same process may have shown some.
  int boxes = win32_last_message_box(nullptr, 0, nullptr, 0);
  EXPECT_EQ(cert_display(path.c_str()), 1);
  char caption[64];
  char text[2048];
  EXPECT_EQ(win32_last_message_box(caption, sizeof caption, text, sizeof text), boxes + 1);
  EXPECT_STREQ(caption, "Certificate");
  std::string shown = text;
  EXPECT_NE(shown.find("Subject: O=Halvern, CN=mail.example\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Issuer: O=Halvern, CN=mail.example\n"), std::string::npos) << shown;
  // Only the century is compared, so the check holds whatever day the test runs.
  EXPECT_NE(shown.find("Valid from: 20"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Valid to: 20"), std::string::npos) << shown;
  EXPECT_NE(shown.find("SHA-1 fingerprint: " + fingerprint), std::string::npos) << shown;
}

TEST_F(KeysTest, CertificateViewerOfAMissingKeysetBeeps) {
  int beeps = win32_beep_count();
  int boxes = win32_last_message_box(nullptr, 0, nullptr, 0);
  EXPECT_EQ(cert_display(dir_.windows_file("missing.p12").c_str()), 0);
  EXPECT_EQ(win32_beep_count(), beeps + 1);
  EXPECT_EQ(win32_last_message_box(nullptr, 0, nullptr, 0), boxes);
}

}  // namespace
