// The characters of a control's text: UTF-8 sequences, CR LF, and bytes
// that begin no valid sequence, each taken whole and never changed.
#include "user_internal.h"

namespace hwin32::user {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the valid UTF-8 sequence that starts at `at`, 0 for none: no
// overlong forms, no surrogates, nothing past U+10FFFF.
size_t sequence_length(const std::string &text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  size_t left = text.size() - at;
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so these leads
  // get length 0, as does a stray continuation byte.
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || left < length) return 0;
  unsigned char second = byte(1);
  unsigned char low = 0x80, high = 0xBF;
  // These four leads narrow the second byte's range: E0 and F0 against overlong forms, ED against
  // surrogates, F4 against values past the limit. ED A0 80, which would be U+D800, fails because
  // A0 is above 9F.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!continuation(byte(i))) return 0;
  return length;
}

struct range {
  char32_t first, last;
};

// Marks drawn over the character before them.
constexpr range zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},
};
// East Asian wide and full-width characters, and the pictographs shown
// two cells wide.
constexpr range double_width[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC}, {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// A linear scan with both ends included, so the order of the ranges does not matter.
template <size_t N>
bool among(char32_t c, const range (&ranges)[N]) {
  for (const range &r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

}  // namespace

size_t character_length(const std::string &text, size_t at) {
  if (at >= text.size()) return 0;
  // Must precede sequence_length, which would take the CR alone. compare stops at the end of the
  // text, so a final CR without LF does not match.
  if (text.compare(at, 2, "\r\n") == 0) return 2;
  size_t length = sequence_length(text, at);
  // A byte that begins no sequence still counts as 1, which keeps the loops over characters moving
  // forward.
  return length ? length : 1;
}

size_t character_before(const std::string &text, size_t at) {
  if (at == 0) return 0;
  at = std::min(at, text.size());
  if (at >= 2 && text.compare(at - 2, 2, "\r\n") == 0) return at - 2;
  // A start is accepted only when its sequence ends exactly at `at`. For 61 E2 82 AC and at 4,
  // length 2 lands on 82 and fails, length 3 lands on E2 and matches, so the answer is 1.
  for (size_t length = 2; length <= 4 && length <= at; ++length)
    if (sequence_length(text, at - length) == length) return at - length;
  return at - 1;
}

char32_t character_value(const std::string &text, size_t at, size_t length) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x80 ? lead : replacement_character;
  // CR LF has length 2 while its CR alone is a sequence of 1, so the mismatch leads here.
  if (length != sequence_length(text, at)) return text.compare(at, 2, "\r\n") == 0 ? U'\n' : replacement_character;
  // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, giving 2, then 0x82, then
  // 0x20AC.
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return value;
}

int character_columns(char32_t c) {
  if (among(c, zero_width)) return 0;
  return among(c, double_width) ? 2 : 1;
}

size_t columns_between(const std::string &text, size_t from, size_t to) {
  size_t columns = 0;
  for (size_t at = from; at < to;) {
    size_t length = character_length(text, at);
    columns += static_cast<size_t>(character_columns(character_value(text, at, length)));
    at += length;
  }
  return columns;
}

size_t advance_columns(const std::string &text, size_t from, size_t end, size_t columns) {
  size_t used = 0, at = from;
  while (at < end) {
    size_t length = character_length(text, at);
    size_t width = static_cast<size_t>(character_columns(character_value(text, at, length)));
    // A wide character is never split: with 3 columns and two wide characters, the run ends after
    // the first with 2 used. Zero-width marks are still taken when the columns are full.
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return at;
}

}  // namespace hwin32::user
