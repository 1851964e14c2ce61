/*
 * Reads the HALVERNW section of HALVERN.INI and puts its alias path and service limits into force
 * for running sessions. Values are first collected in locals, and published only after the file is
 * closed, so sessions don't see a half-read configuration. Each key goes to the alias path or to
 * read_limit; an unknown key is passed over silently, while a bad limit value is logged and
 * skipped. The path and the limits are published separately, each only if the section named it.
 */
#include "module/configuration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/module_state.h"
#include "core/service_limits.h"
#include "poppass/service_events.h"
#include "runtime/ama.h"
#include "textfile/file_wrappers.h"
#include "textfile/host_events.h"
#include "textfile/host_paths.h"
#include "textfile/ini_file.h"
#include "textfile/text_routines.h"

namespace {
constexpr uint16_t alias_path_alloc_id = 7600;
constexpr uint16_t limits_alloc_id = 7602;
constexpr int config_piece_size = 256;  // lines of at most 255 characters, longer ones cut

// A later occurrence replaces an earlier one found in the same reading.
void keep_alias_path(char **found, const char *value) {
  // Only a copy from this reading is freed here; a published path goes through retire_shared_block
  // instead.
  ama_free(*found);
  *found = ama_strdup(value, alias_path_alloc_id);
}

// Sessions may be reading the path that was published before.
void publish_alias_path(char *path) { retire_shared_block(alias_file_path.exchange(path)); }

void report_bad_value(const char *key, const char *value) {
  log_eventf(service_event_code_1, service_event_code_2, "HalvernW: HALVERN.INI: %s value '%s' is not understood, ignored",
             key, value);
}

// A decimal number from low to high; false for anything else.
bool parse_number(const char *text, long low, long high, long *number) {
  // strtol would skip leading blanks and take a sign, so the first character must be a digit. This
  // also refuses empty text.
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  // A number too large for long comes back as LONG_MAX and fails the range check.
  if (*end != '\0' || value < low || value > high) return false;
  *number = value;
  return true;
}

// "a.b.c.d" or "a.b.c.d/n" into a range in network byte order.
bool parse_range(const char *text, address_range *range) {
  unsigned part[4];
  unsigned bits = 32;
  int used = 0;
  // %n stores how many characters were read and is not counted in the result, hence 4.
  if (std::sscanf(text, "%3u.%3u.%3u.%3u%n", &part[0], &part[1], &part[2], &part[3], &used) != 4) return false;
  const char *rest = text + used;
  if (*rest == '/') {
    long n = 0;
    if (!parse_number(rest + 1, 0, 32, &n)) return false;
    bits = static_cast<unsigned>(n);
  } else if (*rest != '\0') {
    return false;
  }
  unsigned char bytes[4], mask_bytes[4];
  for (int i = 0; i < 4; ++i) {
    if (part[i] > 255) return false;
    unsigned left = bits > 8u * i ? bits - 8u * i : 0;
    mask_bytes[i] = static_cast<unsigned char>(left >= 8 ? 0xFF : (0xFF00 >> left) & 0xFF);
    // Host bits are cleared, so the stored network is already masked.
    bytes[i] = static_cast<unsigned char>(part[i] & mask_bytes[i]);
  }
  std::memcpy(&range->network, bytes, 4);
  std::memcpy(&range->mask, mask_bytes, 4);
  return true;
}

bool is_list_separator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// Splits the list in place, overwriting separators in the caller's buffer. Repeated keys add to
// the same array, and a bad entry doesn't stop those after it.
void add_trusted(service_limits *limits, char *list) {
  char *p = list;
  for (;;) {
    while (is_list_separator(*p)) ++p;
    if (!*p) return;
    char *token = p;
    while (*p && !is_list_separator(*p)) ++p;
    // Must be noted before the terminator is written: afterwards the end of the list looks like
    // any separator, and ++p would step past the buffer's text.
    bool last = *p == '\0';
    *p = '\0';
    address_range range{};
    if (!parse_range(token, &range)) {
      report_bad_value("TRUSTED_ADDRESSES", token);
    } else if (limits->trusted_count < trusted_address_slots) {
      limits->trusted[limits->trusted_count++] = range;
    } else {
      log_eventf(service_event_code_1, service_event_code_2,
                 "HalvernW: HALVERN.INI: more than %d TRUSTED_ADDRESSES, '%s' ignored", trusted_address_slots, token);
    }
    if (last) return;
    ++p;
  }
}

// low and high are in the file's units; scale is applied after the range check.
struct number_key {
  const char *name;
  long low, high, scale;
  void (*store)(service_limits *, long);
};

// The delay keys are given in seconds and stored in milliseconds: LOGIN_DELAY_WINDOW 60 becomes
// 60000. The largest, 86400, gives 86400000, which fits in uint32_t.
const number_key number_keys[] = {
    {"MAX_SESSIONS", 1, 100000, 1, [](service_limits *l, long v) { l->max_sessions = static_cast<int32_t>(v); }},
    {"MAX_SESSIONS_PER_ADDRESS", 1, 100000, 1,
     [](service_limits *l, long v) { l->max_sessions_per_address = static_cast<int32_t>(v); }},
    {"LOGIN_DELAY_MAX", 0, 300, 1000, [](service_limits *l, long v) { l->penalty_ceiling_ms = static_cast<uint32_t>(v); }},
    {"LOGIN_DELAY_WINDOW", 1, 86400, 1000,
     [](service_limits *l, long v) { l->penalty_window_ms = static_cast<uint32_t>(v); }},
};

// True when key is one of the limits (handled, or reported when its value
// is not understood).
bool read_limit(service_limits *limits, const char *key, char *value) {
  if (text_equal_nocase(key, "TRUSTED_ADDRESSES")) {
    add_trusted(limits, value);
    return true;
  }
  if (text_equal_nocase(key, "LOGIN_NAMES")) {
    if (text_equal_nocase(value, "as-sent"))
      limits->login_name_fold = login_name_as_sent;
    else if (text_equal_nocase(value, "lower"))
      limits->login_name_fold = login_name_lower;
    else if (text_equal_nocase(value, "lower-domain"))
      limits->login_name_fold = login_name_lower_domain;
    else
      report_bad_value("LOGIN_NAMES", value);
    return true;
  }
  for (const number_key &k : number_keys) {
    if (!text_equal_nocase(key, k.name)) continue;
    long number = 0;
    if (parse_number(value, k.low, k.high, &number))
      k.store(limits, number * k.scale);
    else
      report_bad_value(k.name, value);
    return true;
  }
  return false;
}

// The limits block lives as long as the module: sessions may hold it. A
// reading that changes nothing publishes nothing.
void publish_read_limits(const service_limits &read) {
  if (same_limits(read, current_limits())) return;
  auto *block = static_cast<service_limits *>(ama_malloc(sizeof(service_limits), limits_alloc_id));
  // Without memory the limits in force simply stay.
  if (!block) return;
  *block = read;
  publish_limits(block);
}
}  // namespace

void read_configuration(void) {
  char path[MAX_PATH];
  host_base_path(path, "HALVERN.INI");
  FILE *file = stream_open(path, "rt");
  if (!file) return;
  char *found = nullptr;
  // Not a copy of the current limits: a key missing from the section, or with a bad value, gets
  // this object's initial value, not the one in force.
  service_limits limits;
  bool limits_set = false;
  if (find_ini_section(file, "HALVERNW")) {
    char piece[config_piece_size];
    for (int read; (read = read_ini_line(file, piece, sizeof piece)) != 0 && piece[0] != '[';) {
      // Cut before any comment, the line holds an entry too long to take whole.
      if (read == 2 && !std::strchr(piece, '#')) continue;
      char key[ini_field_size], value[ini_field_size];
      if (!split_key_value(piece, key, value, ':')) continue;
      if (text_equal_nocase(key, "POPALIAS_FILE"))
        keep_alias_path(&found, value);
      else if (read_limit(&limits, key, value))
        limits_set = true;
    }
  }
  stream_close(file);
  if (found) publish_alias_path(found);
  // A section without any limit key leaves the current limits alone.
  if (limits_set) publish_read_limits(limits);
}
