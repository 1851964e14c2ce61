// The ldap: back end's pieces that need no directory: a user name escaped
// as a DN value and as a filter value, the template filled in, and the
// settings refused before any connection is made.
#include <gtest/gtest.h>

#include <string>

#include "host/accounts/ldap/ldap_escape.h"
#include "host/accounts/ldap/ldap_settings.h"
#include "support/temp_dir.h"

namespace {

// Each row goes through both escapers, because a DN and a filter treat different characters as
// syntax. In "bob)(uid=*" the DN form changes only the equals sign to \3d, while the filter form
// changes the parentheses and the star and leaves the equals sign. In a DN a space counts only at
// either edge and a # only at the front, so "in side" stays as it is and "#hash#" becomes
// "\23hash#".
TEST(LdapEscape, NamesStayOneValue) {
  const struct {
    // A std::string with an explicit length, since a plain C string would end at the NUL inside
    // the five-byte row.
    std::string name;
    const char *dn_value;
    const char *filter_value;
  } cases[] = {
      {"bob", "bob", "bob"},
      {"*", "*", "\\2a"},
      {"bob)(uid=*", "bob)(uid\\3d*", "bob\\29\\28uid=\\2a"},
      {"bob,ou=people,dc=example,dc=org", "bob\\2cou\\3dpeople\\2cdc\\3dexample\\2cdc\\3dorg",
       "bob,ou=people,dc=example,dc=org"},
      {"uid=bob", "uid\\3dbob", "uid=bob"},
      {"a+b", "a\\2bb", "a+b"},
      {"back\\slash", "back\\5cslash", "back\\5cslash"},
      {"q\"<>;", "q\\22\\3c\\3e\\3b", "q\"<>;"},
      {" edge ", "\\20edge\\20", " edge "},
      {"in side", "in side", "in side"},
      {"#hash#", "\\23hash#", "#hash#"},
      {std::string("nul\0x", 5), "nul\\00x", "nul\\00x"},
      {"\xc3\xa9t\xc3\xa9", "\\c3\\a9t\\c3\\a9", "\\c3\\a9t\\c3\\a9"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ldap_dn_value_escaped(c.name), c.dn_value) << c.name;
    EXPECT_EQ(ldap_filter_value_escaped(c.name), c.filter_value) << c.name;
  }
}

// The value goes in as it stands, so a caller must escape it first: the \2c in "a\2cb" arrives
// unchanged.
TEST(LdapEscape, TemplateTakesTheValueWhereverPercentUStands) {
  EXPECT_EQ(ldap_pattern_filled("uid=%u,ou=people,dc=example,dc=org", "a\\2cb"), "uid=a\\2cb,ou=people,dc=example,dc=org");
  EXPECT_EQ(ldap_pattern_filled("(|(uid=%u)(mail=%u))", "x\\2a"), "(|(uid=x\\2a)(mail=x\\2a))");
  // A value that itself holds %u is not filled in again.
  EXPECT_EQ(ldap_pattern_filled("uid=%u", "%u"), "uid=%u");
  // A percent sign not followed by u is copied through, including one that ends the pattern.
  EXPECT_EQ(ldap_pattern_filled("100%,%x,%", "v"), "100%,%x,%");
}

TEST(LdapSettings, UnusableSettingsAreRefusedBeforeAnyConnection) {
  // Builds a row from settings that pass, which the first row proves by changing nothing; a
  // refusal in a later row therefore comes from what its lambda changed.
  const auto with = [](auto change) {
    ldap_settings s;
    s.uri = "ldapi://%2Frun%2Fslapd%2Fldapi";
    s.user_dn = "uid=%u,ou=people,dc=example,dc=org";
    change(s);
    return s;
  };
  const struct {
    const char *what;
    ldap_settings settings;
    const char *error;  // null: accepted
  } cases[] = {
      {"a DN template", with([](ldap_settings &) {}), nullptr},
      {"a search", with([](ldap_settings &s) { s.user_dn.clear(); s.search_base = "ou=people,dc=example,dc=org"; }),
       nullptr},
      {"ldaps", with([](ldap_settings &s) { s.uri = "ldaps://ldap.example.org"; }), nullptr},
      {"http", with([](ldap_settings &s) { s.uri = "http://ldap.example.org"; }), "URI"},
      {"two URIs", with([](ldap_settings &s) { s.uri = "ldap://a ldap://b"; }), "one URI"},
      {"neither way", with([](ldap_settings &s) { s.user_dn.clear(); }), "exactly one"},
      {"both ways", with([](ldap_settings &s) { s.search_base = "dc=example,dc=org"; }), "exactly one"},
      {"a template without %u", with([](ldap_settings &s) { s.user_dn = "uid=bob,dc=example,dc=org"; }), "%u"},
      {"a filter without %u",
       with([](ldap_settings &s) { s.user_dn.clear(); s.search_base = "dc=x"; s.search_filter = "(uid=bob)"; }),
       "%u"},
      {"a bind DN without its password",
       with([](ldap_settings &s) { s.bind_dn = "cn=admin,dc=example,dc=org"; }), "LDAP_BIND_PASSWORD_FILE"},
  };
  // Only a fragment of the message is compared, so its wording may change as long as it still
  // points at the setting at fault.
  for (const auto &c : cases) {
    std::string error;
    EXPECT_EQ(ldap_settings_check(c.settings, &error), c.error ? 0 : 1) << c.what << ": " << error;
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
  }
}

// ldaps already runs inside TLS and ldapi is a local socket, so the setting has an effect only
// with an ldap URI.
TEST(LdapSettings, StartTlsOnlyForPlainLdapUnlessTurnedOff) {
  const struct {
    const char *uri;
    bool starttls;
    bool wanted;
  } cases[] = {
      {"ldap://ldap.example.org", true, true},     {"ldap://ldap.example.org", false, false},
      {"ldaps://ldap.example.org", true, false},   {"ldapi://%2Frun%2Fslapd%2Fldapi", true, false},
  };
  for (const auto &c : cases) {
    ldap_settings s;
    s.uri = c.uri;
    s.starttls = c.starttls;
    EXPECT_EQ(ldap_settings_wants_starttls(s), c.wanted) << c.uri << " " << c.starttls;
  }
}

// The line ending is not part of the password, whether LF or CR LF, and a file without one is
// accepted. An empty first line is refused just as an empty file is.
TEST(LdapSettings, TheBindPasswordIsTheFilesFirstLine) {
  halvern_test::TempDir dir;
  const struct {
    const char *content;
    const char *password;  // null: refused
  } cases[] = {
      {"s3cret\n", "s3cret"}, {"s3cret", "s3cret"}, {"s3cret\r\nsecond line\n", "s3cret"}, {"\n", nullptr}, {"", nullptr},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(halvern_test::write_file(dir.file("pw"), c.content));
    // Declared inside the loop so that a password read for one row cannot satisfy the next.
    std::string password, error;
    EXPECT_EQ(ldap_settings_read_password(dir.file("pw"), &password, &error), c.password ? 1 : 0) << c.content;
    if (c.password) {
      EXPECT_EQ(password, c.password);
    }
  }
  std::string password, error;
  // An unreadable file is refused with its path in the message.
  EXPECT_EQ(ldap_settings_read_password(dir.file("missing"), &password, &error), 0);
  EXPECT_NE(error.find(dir.file("missing")), std::string::npos) << error;
}

}  // namespace
