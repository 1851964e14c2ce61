// The cl32.dll stand-in as its callers see it through the entry table: the
// library's start and end, handles, key contexts, certificates and file
// keysets.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "cryptlib_fixture.h"
#include "support/temp_dir.h"

using namespace secure_test;
using halvern_test::TempDir;

namespace {

// A reference and not a copy, so entries that are bound or cleared later are seen through it.
const cryptlib_entry_table &c = cryptlib;

// Walks the table as a plain array of pointers. This relies on cryptlib_entry_table holding
// nothing but pointers of one size. The count 38 must follow the table: a larger number reads past
// its end, a smaller one leaves entries unchecked. The message counts from 1, so index 0 is
// reported as entry 1.
TEST_F(CryptlibTest, EveryEntryIsBoundFromTheLibrary) {
  const void *const *entry = reinterpret_cast<const void *const *>(&cryptlib);
  for (int i = 0; i < 38; ++i) EXPECT_NE(entry[i], nullptr) << "entry " << i + 1;
}

// One cryptEnd undoes the one start made by the load, so the second cryptEnd already finds a
// stopped library. The entries stay bound meanwhile, which is why calls through the table return
// CRYPT_ERROR_NOTINITED and do not crash, and why cryptInit can start the library again without
// another load.
TEST_F(CryptlibTest, CallsBeforeInitAndAfterEndAreRefused) {
  ASSERT_EQ(c.cryptEnd(), CRYPT_OK);  // the one start of cryptlib_load
  CRYPT_CONTEXT key = 77;
  EXPECT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(c.cryptEnd(), CRYPT_ERROR_NOTINITED);
  ASSERT_EQ(c.cryptInit(), CRYPT_OK);
  EXPECT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  EXPECT_GT(key, 0);
}

// A handle from before the end must not work in the next run of the library.
TEST_F(CryptlibTest, EndDestroysEveryObject) {
  CRYPT_CONTEXT key = 0;
  ASSERT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  ASSERT_EQ(c.cryptEnd(), CRYPT_OK);
  // The restart matters: on a stopped library the destroy could be refused for that reason, and
  // the test would not show that the object itself is gone.
  ASSERT_EQ(c.cryptInit(), CRYPT_OK);
  EXPECT_EQ(c.cryptDestroyContext(key), CRYPT_ERROR_PARAM1);
}

// Handles of different kinds are plain values that the compiler does not tell apart, so the
// library has to check the kind at run time. CRYPT_ERROR_PARAM1 says that the first argument was
// the bad one.
TEST_F(CryptlibTest, HandlesAreCheckedForKind) {
  CRYPT_CONTEXT key = 0;
  CRYPT_CERTIFICATE cert = 0;
  ASSERT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  ASSERT_EQ(c.cryptCreateCert(&cert, CRYPT_UNUSED, CRYPT_CERTTYPE_CERTIFICATE), CRYPT_OK);
  EXPECT_EQ(c.cryptDestroyCert(key), CRYPT_ERROR_PARAM1);
  EXPECT_EQ(c.cryptDestroySession(cert), CRYPT_ERROR_PARAM1);
  EXPECT_EQ(c.cryptGenerateKey(cert), CRYPT_ERROR_PARAM1);
  // The refused calls above must have left the key alone: it can still be destroyed, once. The
  // second attempt finds no such object.
  EXPECT_EQ(c.cryptDestroyContext(key), CRYPT_OK);
  EXPECT_EQ(c.cryptDestroyContext(key), CRYPT_ERROR_PARAM1);  // gone
  EXPECT_EQ(c.cryptDestroyCert(cert), CRYPT_OK);
  // Zero is not a handle, so it can serve as the "no object" value that failed calls write back.
  EXPECT_EQ(c.cryptSetAttribute(0, CRYPT_CTXATTR_KEY_SIZE, 128), CRYPT_ERROR_PARAM1);
}

TEST_F(CryptlibTest, UnprovidedEntriesAnswerNotAvailable) {
  // Both handles start at 5 so that the zeros checked below prove that the failing calls wrote to
  // them.
  CRYPT_ENVELOPE envelope = 5;
  CRYPT_USER user = 5;
  EXPECT_EQ(c.cryptCreateEnvelope(&envelope, CRYPT_UNUSED, 1), CRYPT_ERROR_NOTAVAIL);
  EXPECT_EQ(envelope, 0);
  EXPECT_EQ(c.cryptLogin(&user, "name", "password"), CRYPT_ERROR_NOTAVAIL);
  EXPECT_EQ(user, 0);
  CRYPT_QUERY_INFO info;
  // In contrast to the two calls above, this query is answered. The key size is in bytes: 256 * 8
  // = 2048 bits.
  EXPECT_EQ(c.cryptQueryCapability(CRYPT_ALGO_RSA, &info), CRYPT_OK);
  EXPECT_STREQ(info.algo_name, "RSA");
  EXPECT_EQ(info.key_size, 256);
}

// No size is set before generation, so the 256 bytes read back are the library's default. The
// label can be set once; the second attempt fails and the first text stays. String lengths are
// passed without a terminator: "Private key" is 11 characters.
TEST_F(CryptlibTest, KeyContextGeneratesAtTheDefaultSizeWithOneLabel) {
  CRYPT_CONTEXT key = 0;
  ASSERT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  EXPECT_EQ(c.cryptSetAttributeString(key, CRYPT_CTXATTR_LABEL, "Private key", 11), CRYPT_OK);
  EXPECT_EQ(c.cryptSetAttributeString(key, CRYPT_CTXATTR_LABEL, "Other", 5), CRYPT_ERROR_INITED);
  ASSERT_EQ(c.cryptGenerateKey(key), CRYPT_OK);
  int size = 0;
  EXPECT_EQ(c.cryptGetAttribute(key, CRYPT_CTXATTR_KEY_SIZE, &size), CRYPT_OK);
  EXPECT_EQ(size, 256);  // 2048 bits
  EXPECT_EQ(text_attribute(key, CRYPT_CTXATTR_LABEL), "Private key");
  EXPECT_EQ(text_attribute(key, CRYPT_CTXATTR_ALGO_NAME), "RSA");
  // Once a key exists, neither a second generation nor a new size is accepted. The size 128 would
  // also be too weak, but the answer here is CRYPT_ERROR_INITED, so the check for an existing key
  // comes before the check of the size.
  EXPECT_EQ(c.cryptGenerateKey(key), CRYPT_ERROR_INITED);
  EXPECT_EQ(c.cryptSetAttribute(key, CRYPT_CTXATTR_KEY_SIZE, 128), CRYPT_ERROR_INITED);
  c.cryptDestroyContext(key);
}

// Walks through the things a signature needs, adding one at a time. After each refusal the
// certificate's error locus names the attribute that was lacking, and the certificate stays usable
// for the next attempt.
TEST_F(CryptlibTest, SigningNeedsSubjectKeyAndCommonNameAndSaysWhich) {
  CRYPT_CONTEXT key = 0;
  CRYPT_CERTIFICATE cert = 0;
  ASSERT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  ASSERT_EQ(c.cryptGenerateKey(key), CRYPT_OK);
  ASSERT_EQ(c.cryptCreateCert(&cert, CRYPT_UNUSED, CRYPT_CERTTYPE_CERTIFICATE), CRYPT_OK);
  c.cryptSetAttribute(cert, CRYPT_CERTATTR_SELF_SIGNED, 1);

  int locus = 0;
  // Both the subject key and the common name are missing at this point; the key is the one
  // reported first.
  EXPECT_EQ(c.cryptSignCert(cert, key), CRYPT_ERROR_NOTINITED);
  c.cryptGetAttribute(cert, CRYPT_ATTR_ERROR_LOCUS, &locus);
  EXPECT_EQ(locus, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY);

  // The key is handed over as its handle, in the integer value of the attribute.
  ASSERT_EQ(c.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY, key), CRYPT_OK);
  EXPECT_EQ(c.cryptSignCert(cert, key), CRYPT_ERROR_NOTINITED);
  c.cryptGetAttribute(cert, CRYPT_ATTR_ERROR_LOCUS, &locus);
  EXPECT_EQ(locus, CRYPT_NAMEATTR_COMMON_NAME);
  int type = 0;
  c.cryptGetAttribute(cert, CRYPT_ATTR_ERROR_TYPE, &type);
  // The type tells an absent attribute from one with a bad value; the locus alone would not.
  EXPECT_EQ(type, CRYPT_ERRTYPE_ATTR_ABSENT);
  EXPECT_EQ(error_message(cert), "Set the common name before signing");

  // A certificate is only ever signed by its subject's own key here.
  CRYPT_CONTEXT other = 0;
  ASSERT_EQ(c.cryptCreateContext(&other, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  ASSERT_EQ(c.cryptGenerateKey(other), CRYPT_OK);
  // The name is set before the attempt with the wrong key, so that a missing name cannot be the
  // cause of that refusal.
  ASSERT_EQ(c.cryptSetAttributeString(cert, CRYPT_NAMEATTR_COMMON_NAME, "host", 4), CRYPT_OK);
  // The other key is complete, with a generated pair of its own, so only the mismatch with the
  // subject key can be refused. CRYPT_ERROR_PARAM2 points at the key argument.
  EXPECT_EQ(c.cryptSignCert(cert, other), CRYPT_ERROR_PARAM2);
  EXPECT_EQ(c.cryptSignCert(cert, key), CRYPT_OK);
  // Signing freezes the contents: a later change would no longer match the signature.
  EXPECT_EQ(c.cryptSetAttributeString(cert, CRYPT_NAMEATTR_ORGANISATION, "late", 4), CRYPT_ERROR_INITED);
  c.cryptDestroyContext(other);
  c.cryptDestroyContext(key);
  c.cryptDestroyCert(cert);
}

TEST_F(CryptlibTest, SignedCertificateReportsNameValidityAndFingerprint) {
  CRYPT_CONTEXT key = 0;
  CRYPT_CERTIFICATE cert = 0;
  ASSERT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  ASSERT_EQ(c.cryptGenerateKey(key), CRYPT_OK);
  ASSERT_EQ(c.cryptCreateCert(&cert, CRYPT_UNUSED, CRYPT_CERTTYPE_CERTIFICATE), CRYPT_OK);
  c.cryptSetAttribute(cert, CRYPT_CERTATTR_SELF_SIGNED, 1);
  c.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY, key);
  // Set in another order than the name is written.
  c.cryptSetAttributeString(cert, CRYPT_NAMEATTR_EMAIL, "pm@mail.example", 15);
  c.cryptSetAttributeString(cert, CRYPT_NAMEATTR_COMMON_NAME, "mail.example", 12);
  c.cryptSetAttributeString(cert, CRYPT_NAMEATTR_ORG_UNIT, "Post, Room 2", 12);
  c.cryptSetAttributeString(cert, CRYPT_NAMEATTR_ORGANISATION, "Halvern", 7);
  // Taken just before signing, because the validity period is expected to start at the time of the
  // signature.
  time_t before = time(nullptr);
  ASSERT_EQ(c.cryptSignCert(cert, key), CRYPT_OK);

  // The subject name is selected before the read of the name text below, and the issuer name
  // before the read of the common name after it. The certificate is self-signed, so both
  // selections give the same name, and the issuer's common name is mail.example again.
  ASSERT_EQ(c.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_NAME, CRYPT_UNUSED), CRYPT_OK);
  // The parts come out as organisation, unit, common name, e-mail, whatever the order of the calls
  // above. The comma inside "Post, Room 2" gets a backslash, since a bare comma separates the
  // parts.
  EXPECT_EQ(text_attribute(cert, CRYPT_CERTATTR_DN_TEXT),
            "O=Halvern, OU=Post\\, Room 2, CN=mail.example, emailAddress=pm@mail.example");
  ASSERT_EQ(c.cryptSetAttribute(cert, CRYPT_CERTATTR_ISSUER_NAME, CRYPT_UNUSED), CRYPT_OK);
  EXPECT_EQ(text_attribute(cert, CRYPT_NAMEATTR_COMMON_NAME), "mail.example");
  int self_signed = 0;
  EXPECT_EQ(c.cryptGetAttribute(cert, CRYPT_CERTATTR_SELF_SIGNED, &self_signed), CRYPT_OK);
  EXPECT_EQ(self_signed, 1);

  std::string from = text_attribute(cert, CRYPT_CERTATTR_VALID_FROM);
  std::string to = text_attribute(cert, CRYPT_CERTATTR_VALID_TO);
  // The times are four raw bytes and not text. The sizes are asserted first because the memcpy
  // calls below read exactly 4 bytes from each string.
  ASSERT_EQ(from.size(), 4u);
  ASSERT_EQ(to.size(), 4u);
  int32_t from_value, to_value;
  memcpy(&from_value, from.data(), 4);
  memcpy(&to_value, to.data(), 4);
  // Signing may happen some moments after the time was taken, so a difference of up to 5 seconds
  // is accepted.
  EXPECT_LE(std::abs(from_value - static_cast<int32_t>(before)), 5);
  // The period is 365 days to the second: 365 * 24 * 3600 = 31536000. The comparison is exact
  // because both ends come from the same certificate.
  EXPECT_EQ(to_value - from_value, 365 * 24 * 3600);

  // The fingerprint is the SHA-1 of the encoded certificate.
  unsigned char der[8192];
  int der_length = 0;
  ASSERT_EQ(c.cryptExportCert(der, sizeof der, &der_length, CRYPT_CERTFORMAT_DER, cert), CRYPT_OK);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der, static_cast<size_t>(der_length), digest);
  // The attribute is the raw digest of 20 bytes, not hex text. It may hold zero bytes, so the
  // expected string is built with an explicit length.
  EXPECT_EQ(text_attribute(cert, CRYPT_CERTATTR_FINGERPRINT),
            std::string(reinterpret_cast<char *>(digest), sizeof digest));

  // An imported copy is the same certificate and checks against itself.
  CRYPT_CERTIFICATE copy = 0;
  // The import takes the length that the export reported, not the size of the buffer.
  ASSERT_EQ(c.cryptImportCert(der, der_length, CRYPT_UNUSED, &copy), CRYPT_OK);
  EXPECT_EQ(text_attribute(copy, CRYPT_CERTATTR_FINGERPRINT), text_attribute(cert, CRYPT_CERTATTR_FINGERPRINT));
  EXPECT_EQ(c.cryptCheckCert(copy, CRYPT_UNUSED), CRYPT_OK);
  int needed = 0;
  // A null buffer of size 0 asks for the needed length only. PEM is longer than DER because base64
  // turns 3 bytes into 4 characters and the header and footer lines are added.
  EXPECT_EQ(c.cryptExportCert(nullptr, 0, &needed, CRYPT_CERTFORMAT_PEM, cert), CRYPT_OK);
  EXPECT_GT(needed, der_length);
  // The size argument is the limit, here 10, although der is larger. A text that does not fit
  // gives an error and not a shortened certificate.
  EXPECT_EQ(c.cryptExportCert(der, 10, &needed, CRYPT_CERTFORMAT_PEM, cert), CRYPT_ERROR_OVERFLOW);
  c.cryptDestroyCert(copy);
  c.cryptDestroyCert(cert);
  c.cryptDestroyContext(key);
}

// The second argument of cryptCheckCert may be a certificate, a key or CRYPT_UNUSED. The table
// covers each kind, with the subject's own objects passing and those of a second, unrelated pair
// failing with CRYPT_ERROR_SIGNATURE.
TEST_F(CryptlibTest, ACertificateChecksAgainstItselfItsKeyAndNoOtherKey) {
  CRYPT_CONTEXT key = 0, other_key = 0;
  CRYPT_CERTIFICATE cert = 0, other_cert = 0;
  ASSERT_TRUE(make_key_and_certificate("self.example", &key, &cert));
  ASSERT_TRUE(make_key_and_certificate("other.example", &other_key, &other_cert));
  struct check_case {
    const char *what;
    CRYPT_HANDLE check_key;
    int status;
  };
  const check_case cases[] = {
      {"itself", cert, CRYPT_OK},
      {"the placeholder", CRYPT_UNUSED, CRYPT_OK},
      {"its own key", key, CRYPT_OK},
      {"another certificate", other_cert, CRYPT_ERROR_SIGNATURE},
      {"another key", other_key, CRYPT_ERROR_SIGNATURE},
  };
  for (const check_case &each : cases) {
    // A check that locks the certificate twice would never return.
    auto check = std::async(std::launch::async, [&] { return c.cryptCheckCert(cert, each.check_key); });
    // The check runs on a thread of its own so that a hang becomes a reported failure after 30
    // seconds and does not stall the whole run.
    if (check.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "cryptCheckCert against " << each.what << " did not return";
      // Returning from the test is no way out: the future made by std::async waits for its thread
      // in its destructor and would hang as well. _Exit ends the process without running
      // destructors.
      std::_Exit(1);
    }
    EXPECT_EQ(check.get(), each.status) << each.what;
  }
  c.cryptDestroyCert(other_cert);
  c.cryptDestroyContext(other_key);
  c.cryptDestroyCert(cert);
  c.cryptDestroyContext(key);
}

// ---- Keysets ---------------------------------------------------------------------

class KeysetTest : public CryptlibTest {
 protected:
  // The base fixture comes first, because making the key and certificate needs the library loaded.
  void SetUp() override {
    CryptlibTest::SetUp();
    ASSERT_TRUE(make_key_and_certificate("keyset.example", &key_, &cert_));
    path_ = dir_.windows_file("server.p12");
  }
  // The reverse order of SetUp: the objects are destroyed while the library is still there to take
  // the calls.
  void TearDown() override {
    c.cryptDestroyContext(key_);
    c.cryptDestroyCert(cert_);
    CryptlibTest::TearDown();
  }
  // Writes key_ and cert_ to path_ under the given password. The key goes in first, since a
  // certificate is checked against the key already in the keyset, as
  // OpeningAndWritingRulesAreEnforced shows. A failed ASSERT leaves only this helper; the calling
  // test goes on.
  void write_keyset(const char *password) {
    CRYPT_KEYSET keyset = 0;
    ASSERT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path_.c_str(), CRYPT_KEYOPT_CREATE),
              CRYPT_OK);
    ASSERT_EQ(c.cryptAddPrivateKey(keyset, key_, password), CRYPT_OK);
    ASSERT_EQ(c.cryptAddPublicKey(keyset, cert_), CRYPT_OK);
    ASSERT_EQ(c.cryptKeysetClose(keyset), CRYPT_OK);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The caller
  // closes the keyset.
  CRYPT_KEYSET open_for_reading() {
    CRYPT_KEYSET keyset = 0;
    EXPECT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path_.c_str(), CRYPT_KEYOPT_READONLY),
              CRYPT_OK);
    return keyset;
  }

  TempDir dir_;
  // The file name in the form that cryptKeysetOpen takes. Tests that touch the file directly use
  // dir_.file("server.p12"), so the name must be the same in both places.
  std::string path_;
  CRYPT_CONTEXT key_ = 0;
  CRYPT_CERTIFICATE cert_ = 0;
};

TEST_F(KeysetTest, KeyAndCertificateComeBackUnderTheirLabel) {
  write_keyset("#7q-42~k");
  CRYPT_KEYSET keyset = open_for_reading();
  CRYPT_CONTEXT key = 0;
  CRYPT_CERTIFICATE cert = 0;
  // Labels are compared without regard to case: "private KEY" finds the key stored as "Private
  // key".
  ASSERT_EQ(c.cryptGetPrivateKey(keyset, &key, CRYPT_KEYID_NAME, "private KEY", "#7q-42~k"), CRYPT_OK);
  ASSERT_EQ(c.cryptGetPublicKey(keyset, &cert, CRYPT_KEYID_NAME, "Private key"), CRYPT_OK);
  // The context carries the label as it was asked for, not as it is written in the file.
  EXPECT_EQ(text_attribute(key, CRYPT_CTXATTR_LABEL), "private KEY");
  EXPECT_EQ(text_attribute(cert, CRYPT_CERTATTR_FINGERPRINT), text_attribute(cert_, CRYPT_CERTATTR_FINGERPRINT));
  CRYPT_CONTEXT missing = 0;
  // The password is the right one, so the refusal concerns the label alone.
  EXPECT_EQ(c.cryptGetPrivateKey(keyset, &missing, CRYPT_KEYID_NAME, "Other key", "#7q-42~k"), CRYPT_ERROR_NOTFOUND);
  // The keyset was opened with CRYPT_KEYOPT_READONLY, so nothing can be added to it.
  EXPECT_EQ(c.cryptAddPublicKey(keyset, cert_), CRYPT_ERROR_PERMISSION);
  c.cryptKeysetClose(keyset);
  c.cryptDestroyContext(key);
  c.cryptDestroyCert(cert);
}

// cryptGetPublicKey has no password argument, so the certificate must be readable without one even
// though the key beside it is encrypted.
TEST_F(KeysetTest, TheCertificateIsReadWithoutThePassword) {
  write_keyset("#7q-42~k");
  CRYPT_KEYSET keyset = open_for_reading();
  CRYPT_CERTIFICATE cert = 0;
  EXPECT_EQ(c.cryptGetPublicKey(keyset, &cert, CRYPT_KEYID_NAME, "Private key"), CRYPT_OK);
  EXPECT_GT(cert, 0);
  c.cryptDestroyCert(cert);
  c.cryptKeysetClose(keyset);
}

TEST_F(KeysetTest, AWrongPasswordCannotReadTheKey) {
  write_keyset("#7q-42~k");
  CRYPT_KEYSET keyset = open_for_reading();
  // Starts at 99 so that the zero below shows that the failed call cleared the handle.
  CRYPT_CONTEXT key = 99;
  // Differs from the right password only in the case of the last letter: passwords are compared
  // exactly, unlike labels.
  EXPECT_EQ(c.cryptGetPrivateKey(keyset, &key, CRYPT_KEYID_NAME, "Private key", "#7q-42~K"), CRYPT_ERROR_WRONGKEY);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(error_message(keyset), "The keyset password is wrong (or the file was altered)");
  c.cryptKeysetClose(keyset);
}

TEST_F(KeysetTest, TheFileIsStandardPkcs12WithTheKeyEncrypted) {
  write_keyset("#7q-42~k");
  std::string host_path = dir_.file("server.p12");
  struct stat st;
  ASSERT_EQ(stat(host_path.c_str(), &st), 0);
  // The mask drops the file type bits. What remains, 0600, lets the owner read and write and gives
  // nobody else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string file = halvern_test::read_file(host_path);
  ASSERT_FALSE(file.empty());

  // Any PKCS #12 reader opens it with the password...
  const unsigned char *data = reinterpret_cast<const unsigned char *>(file.data());
  // d2i_PKCS12 moves the pointer it is given, which is why it gets the separate variable data.
  PKCS12 *p12 = d2i_PKCS12(nullptr, &data, static_cast<long>(file.size()));
  ASSERT_NE(p12, nullptr);
  EVP_PKEY *pkey = nullptr;
  X509 *x509 = nullptr;
  // The wrong password is tried first, while pkey and x509 are still null and there is nothing to
  // free.
  EXPECT_EQ(PKCS12_parse(p12, "wrong", &pkey, &x509, nullptr), 0);
  ASSERT_EQ(PKCS12_parse(p12, "#7q-42~k", &pkey, &x509, nullptr), 1);
  ASSERT_NE(pkey, nullptr);
  ASSERT_NE(x509, nullptr);

  // ...but neither the encoded private key nor its private exponent or
  // primes appear in the file.
  unsigned char *pkcs8 = nullptr;
  // With a null output pointer OpenSSL allocates the buffer itself; it is released with
  // OPENSSL_free below.
  int pkcs8_length = i2d_PrivateKey(pkey, &pkcs8);
  ASSERT_GT(pkcs8_length, 0);
  EXPECT_EQ(file.find(std::string(reinterpret_cast<char *>(pkcs8), static_cast<size_t>(pkcs8_length))),
            std::string::npos);
  // These are OpenSSL's parameter names for the two primes and the private exponent of an RSA key.
  // Looking for the numbers separately also catches a key stored unencrypted in some other
  // encoding than the one searched for above.
  for (const char *part : {"rsa-factor1", "rsa-factor2", "d"}) {
    BIGNUM *number = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(pkey, part, &number), 1) << part;
    std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char *>(bytes.data()));
    // The first 32 bytes are enough to recognise a number of this size, and a chance match is out
    // of the question. BN_bn2bin writes the highest byte first, as DER does, so a plain copy in
    // the file would be found.
    EXPECT_EQ(file.find(bytes.substr(0, 32)), std::string::npos) << part;
    BN_free(number);
  }
  OPENSSL_free(pkcs8);
  EVP_PKEY_free(pkey);
  X509_free(x509);
  PKCS12_free(p12);
}

TEST_F(KeysetTest, OpeningAndWritingRulesAreEnforced) {
  CRYPT_KEYSET keyset = 0;
  // A missing file and a missing directory are told apart: reading gives CRYPT_ERROR_NOTFOUND,
  // creating in a directory that does not exist gives CRYPT_ERROR_OPEN.
  std::string missing = dir_.windows_file("none.p12");
  EXPECT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, missing.c_str(), CRYPT_KEYOPT_READONLY),
            CRYPT_ERROR_NOTFOUND);
  std::string no_dir = dir_.windows_file("no\\such\\dir.p12");
  EXPECT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, no_dir.c_str(), CRYPT_KEYOPT_CREATE),
            CRYPT_ERROR_OPEN);
  // The path and the option are the ones that succeed just below, so only the keyset type 2 can be
  // at fault.
  EXPECT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, 2, path_.c_str(), CRYPT_KEYOPT_CREATE), CRYPT_ERROR_PARAM3);

  ASSERT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path_.c_str(), CRYPT_KEYOPT_CREATE),
            CRYPT_OK);
  EXPECT_EQ(c.cryptAddPrivateKey(keyset, key_, ""), CRYPT_ERROR_PARAM3);  // never stored in the clear
  EXPECT_EQ(c.cryptAddPrivateKey(keyset, key_, "pw"), CRYPT_OK);
  // The first add succeeded with the same arguments, so a keyset refuses a second copy of its key.
  EXPECT_EQ(c.cryptAddPrivateKey(keyset, key_, "pw"), CRYPT_ERROR_DUPLICATE);
  CRYPT_CONTEXT other_key = 0;
  CRYPT_CERTIFICATE other_cert = 0;
  ASSERT_TRUE(make_key_and_certificate("other", &other_key, &other_cert));
  EXPECT_EQ(c.cryptAddPublicKey(keyset, other_cert), CRYPT_ERROR_PARAM2);  // not this key's certificate
  // The refused adds above leave the keyset open and fit for the right certificate.
  EXPECT_EQ(c.cryptAddPublicKey(keyset, cert_), CRYPT_OK);
  c.cryptKeysetClose(keyset);
  c.cryptDestroyContext(other_key);
  c.cryptDestroyCert(other_cert);
}

// A keyset written by another program around a 1024-bit RSA key.
void write_foreign_keyset(const std::string &host_path, int bits, const char *password) {
  // The size comes from bits: the test below calls this with 1024 and with 2048.
  EVP_PKEY *pkey = EVP_RSA_gen(static_cast<unsigned>(bits));
  ASSERT_NE(pkey, nullptr);
  X509 *x509 = X509_new();
  // The version field counts from zero, so 2 stands for X.509 version 3.
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("weak.example"), -1, -1, 0);
  // Issuer and subject are the same name, which makes the certificate self-signed. Names, dates
  // and public key must be in place before X509_sign, since the signature covers them.
  X509_set_issuer_name(x509, X509_get_subject_name(x509));
  X509_set_pubkey(x509, pkey);
  ASSERT_GT(X509_sign(x509, pkey, EVP_sha256()), 0);
  // The friendly name "Private key" is the label that the reading test asks for. The zeros leave
  // the algorithms and iteration counts to OpenSSL's defaults.
  PKCS12 *p12 = PKCS12_create(password, "Private key", pkey, x509, nullptr, 0, 0, 0, 0, 0);
  ASSERT_NE(p12, nullptr);
  unsigned char *der = nullptr;
  int length = i2d_PKCS12(p12, &der);
  ASSERT_GT(length, 0);
  EXPECT_TRUE(halvern_test::write_file(host_path, std::string(reinterpret_cast<char *>(der), static_cast<size_t>(length))));
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(x509);
  EVP_PKEY_free(pkey);
}

TEST_F(KeysetTest, RsaKeysBelow2048BitsAreRefusedWhenTheContextIsMade) {
  // Asked for by size...
  CRYPT_CONTEXT key = 0;
  ASSERT_EQ(c.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  // The attribute counts bytes while the message counts bits: 128 * 8 = 1024 is refused, 256 * 8 =
  // 2048 is the smallest size accepted. The refusal leaves the context usable, so the second call
  // can still set a size.
  EXPECT_EQ(c.cryptSetAttribute(key, CRYPT_CTXATTR_KEY_SIZE, 128), CRYPT_ERROR_NOSECURE);
  EXPECT_EQ(error_message(key), "RSA keys of 1024 bits are too weak; at least 2048 bits are needed");
  EXPECT_EQ(c.cryptSetAttribute(key, CRYPT_CTXATTR_KEY_SIZE, 256), CRYPT_OK);
  c.cryptDestroyContext(key);

  // ...or read from a keyset that another program wrote.
  write_foreign_keyset(dir_.file("server.p12"), 1024, "pw");
  CRYPT_KEYSET keyset = open_for_reading();
  // Starts at -1 so that the zero below proves the handle was cleared.
  key = -1;
  // Label and password are both right, so the size of the key is the sole reason for the refusal.
  // No key context exists to hold the details, so the message is read from the keyset.
  EXPECT_EQ(c.cryptGetPrivateKey(keyset, &key, CRYPT_KEYID_NAME, "Private key", "pw"), CRYPT_ERROR_NOSECURE);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(error_message(keyset), "RSA keys of 1024 bits are too weak; at least 2048 bits are needed");
  c.cryptKeysetClose(keyset);

  // The counterpart: the same helper, label and password with 2048 bits must succeed, which shows
  // that foreign files as such are not refused.
  write_foreign_keyset(dir_.file("server.p12"), 2048, "pw");
  keyset = open_for_reading();
  EXPECT_EQ(c.cryptGetPrivateKey(keyset, &key, CRYPT_KEYID_NAME, "Private key", "pw"), CRYPT_OK);
  c.cryptDestroyContext(key);
  c.cryptKeysetClose(keyset);
}

}  // namespace
