// The host's account file. The input's first line is an account name; the
// rest is the file's text. Properties: a found entry lies on a line of that
// name, after its ':'; replacing its hash changes nothing else and is found
// again; an account added to a file without it is then found.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/accounts/account_file.h"
#include "host/accounts/account_names.h"

namespace {

constexpr std::string_view new_hash = "$y$j9T$fuzz$hash";

void check_entry(std::string_view text, std::string_view name, const account_entry &entry) {
  FUZZ_CHECK(entry.hash_begin <= entry.hash_end && entry.hash_end <= text.size());
  FUZZ_CHECK(entry.hash_begin > name.size() && text[entry.hash_begin - 1] == ':');
  const size_t line = entry.hash_begin - 1 - name.size();
  FUZZ_CHECK(line == 0 || text[line - 1] == '\n');
  FUZZ_CHECK(text.substr(line, name.size()) == name);
  FUZZ_CHECK(account_entry_hash(text, entry).find_first_of(":\n") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_split input = fuzz_split_first_line(data, size);
  const std::string name(input.first_line);
  const std::string_view text = input.rest;

  account_entry entry;
  const bool found = account_file_find(text, name, &entry);
  if (found) {
    check_entry(text, name, entry);
    const std::string changed = account_file_with_hash(text, entry, new_hash);
    FUZZ_CHECK(changed.substr(0, entry.hash_begin) == text.substr(0, entry.hash_begin));
    FUZZ_CHECK(changed.substr(entry.hash_begin + new_hash.size()) == text.substr(entry.hash_end));
    account_entry again;
    FUZZ_CHECK(account_file_find(changed, name, &again));
    FUZZ_CHECK(again.hash_begin == entry.hash_begin && account_entry_hash(changed, again) == new_hash);
  } else if (account_name_valid(name.c_str()) && name.find('\0') == std::string::npos) {
    const std::string added = account_file_with_account(text, name, new_hash);
    FUZZ_CHECK(added.substr(0, text.size()) == text);
    account_entry again;
    FUZZ_CHECK(account_file_find(added, name, &again));
    check_entry(added, name, again);
    FUZZ_CHECK(account_entry_hash(added, again) == new_hash);
  }

  return 0;
}
