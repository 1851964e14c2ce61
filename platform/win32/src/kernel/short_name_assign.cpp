// The short names of a directory's long names, and the order a directory
// lists its names in. A long name's short name follows from its own name
// and a few counts over its directory, so that a whole directory is named
// in linear time and one name can be worked out in a single pass.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_info.h"

namespace {

// Names of one numbered form ("LONGFI~n.TEX") that get a number; later
// ones get a hashed name, so that no name waits for a free number among
// thousands. Numbers stay below 10, so that a numbered name keeps its six
// characters and no two forms meet.
constexpr int numbered_per_form = 4;
constexpr int highest_number = 9;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The numbered form a long name's numbered short names share.
std::string numbered_form(const hwin32::short_parts &parts) { return parts.base.substr(0, 6) + "." + parts.extension; }

// The form its hashed short names share.
std::string hashed_form(std::string_view name, const hwin32::short_parts &parts) {
  return hwin32::hashed_short_name(name, parts, 1);
}

// Whether two names share a numbered form, or a hashed one (given their
// hashes), told without building either.
bool same_numbered_form(const hwin32::short_parts &a, const hwin32::short_parts &b) {
  return a.extension == b.extension && a.base.compare(0, 6, b.base, 0, 6) == 0;
}
bool same_hashed_form(const hwin32::short_parts &a, unsigned hash_a, const hwin32::short_parts &b, unsigned hash_b) {
  return hash_a == hash_b && a.extension == b.extension && a.base.compare(0, 2, b.base, 0, 2) == 0;
}

// What a long name's short name depends on, besides the name itself.
struct short_name_inputs {
  int rank;                    // long names of its numbered form listed before it
  int same_hash_before;        // long names of its hashed form listed before it
  bool hashed_base_is_a_form;  // some long name's numbered form equals its hashed base
};

// The rule, for a whole directory and for one name alike. taken(candidate)
// tells whether an 8.3 name of the directory is spelt so (upper case).
template <typename Taken>
std::string short_name_by_rule(const std::string &name, const hwin32::short_parts &parts,
                               const short_name_inputs &in, Taken taken) {
  if (in.rank < numbered_per_form) {
    // The (rank + 1)-th free number: each name before it took one.
    for (int n = 1, free_seen = 0; n <= highest_number; ++n) {
      std::string candidate = hwin32::short_name(parts, n);
      if (!taken(candidate) && free_seen++ == in.rank) return candidate;
    }
  }
  // Hashed names of one hashed form are numbered in listing order. When the
  // hashed base is also a numbered form, its numbers 1 to 9 are left to it.
  for (int n = 1, free_seen = 0;; ++n) {
    std::string candidate = hwin32::hashed_short_name(name, parts, n);
    if (taken(candidate) || (in.hashed_base_is_a_form && n <= highest_number)) continue;
    if (free_seen++ == in.same_hash_before) return candidate;
  }
}

}  // namespace

namespace hwin32 {

bool listed_before(std::string_view a, std::string_view b) {
  auto rank = [](std::string_view n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  static const struct upper_table {
    unsigned char of[256];
    upper_table() {
      for (int c = 0; c < 256; ++c) of[c] = static_cast<unsigned char>(std::toupper(c));
    }
  } upper_of;
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char ua = upper_of.of[static_cast<unsigned char>(a[i])];
    const unsigned char ub = upper_of.of[static_cast<unsigned char>(b[i])];
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::vector<std::string> short_names_of(const std::vector<std::string> &names) {
  std::unordered_set<std::string> taken;
  std::unordered_set<std::string> forms;
  std::vector<short_parts> parts(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (fits_8dot3(names[i])) {
      taken.insert(upper(names[i]));
      continue;
    }
    parts[i] = short_parts_of(names[i]);
    forms.insert(numbered_form(parts[i]));
  }
  std::unordered_map<std::string, int> form_seen, hash_seen;
  std::vector<std::string> out(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (fits_8dot3(names[i])) continue;
    const std::string hashed = hashed_form(names[i], parts[i]);
    const short_name_inputs in{form_seen[numbered_form(parts[i])]++, hash_seen[hashed]++,
                               forms.count(hashed.substr(0, 6) + "." + parts[i].extension) > 0};
    out[i] = short_name_by_rule(names[i], parts[i], in,
                                [&](const std::string &candidate) { return taken.count(candidate) > 0; });
  }
  return out;
}

short_name_lookup::short_name_lookup(const std::string &name)
    : name_(name), parts_(short_parts_of(name)), hash_(name_hash(name)) {
  hashed_base_ = hashed_form(name, parts_).substr(0, 6);
}

void short_name_lookup::see(std::string_view entry) {
  if (entry == name_) return;
  if (fits_8dot3(entry)) {
    // Every candidate begins with the base's first two characters ('_'
    // for an empty base).
    const std::string prefix = parts_.base.empty() ? "_" : parts_.base.substr(0, 2);
    std::string spelt = upper(entry);
    if (spelt.compare(0, prefix.size(), prefix) == 0) taken_.push_back(std::move(spelt));
    return;
  }
  const short_parts parts = short_parts_of(entry);
  if (parts.extension != parts_.extension) return;  // no form of it can meet ours
  if (parts.base.compare(0, 6, hashed_base_) == 0) hashed_base_is_a_form_ = true;  // same extension too
  const bool same_form = same_numbered_form(parts, parts_);
  const bool same_hash = same_hashed_form(parts, name_hash(entry), parts_, hash_);
  if ((same_form || same_hash) && listed_before(entry, name_)) {
    rank_ += same_form;
    same_hash_before_ += same_hash;
  }
}

std::string short_name_lookup::result() const {
  if (fits_8dot3(name_)) return "";
  const short_name_inputs in{rank_, same_hash_before_, hashed_base_is_a_form_};
  return short_name_by_rule(name_, parts_, in, [&](const std::string &candidate) {
    for (const std::string &t : taken_)
      if (t == candidate) return true;
    return false;
  });
}

}  // namespace hwin32
