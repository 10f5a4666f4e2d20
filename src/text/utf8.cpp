/*
 * Checks, decodes and repairs UTF-8, with a single function deciding what counts as a well-formed
 * sequence. Decoding, the whole-text check and the repair all rely on the length it returns and
 * take 0 as malformed. The Latin-1 conversion does without it, since there each byte is a
 * character by itself.
 */
#include "text/utf8.hpp"

namespace quillmere::text {
namespace {

/// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

std::size_t utf8_sequence_length(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s.front());
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // below: overlong
    if (lead == 0xED) high = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // below: overlong
    if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
  } else {
    // A continuation byte cannot lead, C0 and C1 could only begin overlong forms, and F5 upwards
    // would pass U+10FFFF.
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

CodePoint decode_code_point(std::string_view s) {
  const std::size_t length = utf8_sequence_length(s);
  if (length == 0) return {};
  const auto lead = static_cast<unsigned char>(s[0]);
  // The shift leaves just the lead's payload bits: for E2 82 AC the mask is 0x0F, giving 2, and
  // the loop builds 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
  }
  return {value, length};
}

bool is_utf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t length = utf8_sequence_length(s);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_valid_utf8(out, bytes);
  return out;
}

void append_valid_utf8(std::string& out, std::string_view bytes) {
  // Well-formed runs are copied whole; most text is all well-formed.
  std::size_t from = 0, at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(bytes.substr(at));
    if (length != 0) {
      at += length;
      continue;
    }
    out.append(bytes, from, at - from);
    out += replacement;
    // Only the one bad byte is passed over, so a good sequence right after it survives: E2 82 41
    // becomes two replacements and "A".
    from = ++at;
  }
  out.append(bytes, from);
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the lead byte, the low six into the second: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace quillmere::text
