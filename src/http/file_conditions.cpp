#include "http/file_conditions.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

#include "text/ascii.hpp"

namespace quillmere::http {
namespace {

constexpr std::array<std::string_view, 7> day_names = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/// "Sun, 06 Nov 1994 08:49:37 GMT" has exactly this many characters.
constexpr std::size_t imf_fixdate_length = 29;

/// Parsed numbers that do not fit are taken as this, which is past any file end.
constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

/// Room for three 64-bit numbers in hex, two dashes, two quotes and the NUL.
constexpr std::size_t etag_capacity = 3 * 16 + 2 + 2 + 1;

std::string_view trim(std::string_view s) {
  return text::trim(s, text::http_whitespace);
}

/// The digits of `text` as a number, saturating; nullopt unless all are digits.
std::optional<std::uint64_t> parse_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return saturated;
  if (error != std::errc{}) return std::nullopt;
  return value;
}

/// A fixed-width field of digits at `pos`, or -1.
int fixed_number(std::string_view text, std::size_t pos, std::size_t width) {
  int value = 0;
  for (char c : text.substr(pos, width)) {
    if (!text::is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

template <std::size_t N>
int index_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string_view without_weak_prefix(std::string_view tag) {
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

/// True when the If-None-Match list holds a tag weakly equal to `etag`.
bool list_has_tag(std::string_view list, std::string_view etag) {
  std::string_view rest = list;
  while (true) {
    const std::size_t start = rest.find_first_not_of(", \t");
    if (start == std::string_view::npos) return false;
    rest.remove_prefix(start);
    const std::size_t quote = rest.starts_with("W/") ? 2 : 0;
    if (rest.size() <= quote || rest[quote] != '"') return false;  // malformed: no match
    const std::size_t close = rest.find('"', quote + 1);
    if (close == std::string_view::npos) return false;
    if (without_weak_prefix(rest.substr(0, close + 1)) == without_weak_prefix(etag)) return true;
    rest.remove_prefix(close + 1);
    const std::size_t next = rest.find_first_not_of(text::http_whitespace);
    if (next != std::string_view::npos && rest[next] != ',') return false;
  }
}

/// True when the range may be applied: no If-Range, or one naming this version.
bool if_range_holds(std::string_view if_range, std::string_view etag, std::time_t mtime) {
  if (if_range.empty()) return true;
  if_range = trim(if_range);
  // If-Range compares strongly: a weak tag on either side never matches (one
  // sent with "W/" falls through to the date parse and fails there).
  if (if_range.starts_with('"')) return if_range == etag && !etag.starts_with("W/");
  const auto date = parse_http_date(if_range);
  return date && *date == mtime;
}

/// The one byte range of a "bytes=" Range value, or nullopt for several,
/// none, or another unit.
std::optional<std::string_view> single_byte_range(std::string_view range) {
  constexpr std::string_view unit = "bytes";
  if (range.size() <= unit.size() || range[unit.size()] != '=') return std::nullopt;
  if (!text::iequals(range.substr(0, unit.size()), unit)) return std::nullopt;
  std::string_view rest = range.substr(unit.size() + 1);
  std::optional<std::string_view> found;
  while (true) {
    const std::size_t comma = rest.find(',');
    // The list syntax allows empty elements; they name no range.
    const std::string_view element = trim(rest.substr(0, comma));
    if (!element.empty()) {
      if (found) return std::nullopt;
      found = element;
    }
    if (comma == std::string_view::npos) return found;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string make_etag(const FileStamp& stamp) {
  char buffer[etag_capacity];
  std::snprintf(
      buffer, sizeof buffer, "\"%llx-%llx-%llx\"", static_cast<unsigned long long>(stamp.inode),
      static_cast<unsigned long long>(stamp.size), static_cast<unsigned long long>(stamp.mtime_ns));
  return buffer;
}

std::string http_date(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds time{seconds{t}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char buffer[imf_fixdate_length + 1];
  std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                day_names[weekday{day}.c_encoding()].data(), static_cast<unsigned>(date.day()),
                month_names[static_cast<unsigned>(date.month()) - 1].data(),
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return buffer;
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  // Layout: "Sun, 06 Nov 1994 08:49:37 GMT".
  if (text.size() != imf_fixdate_length || text.substr(3, 2) != ", " || text[7] != ' ' ||
      text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
      text.substr(25) != " GMT" || index_of(day_names, text.substr(0, 3)) < 0) {
    return std::nullopt;
  }
  const int day = fixed_number(text, 5, 2);
  const int month = index_of(month_names, text.substr(8, 3)) + 1;
  const int year = fixed_number(text, 12, 4);
  const int hour = fixed_number(text, 17, 2);
  const int minute = fixed_number(text, 20, 2);
  const int second = fixed_number(text, 23, 2);
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month(month),
                            std::chrono::day(day)};
  // 60 is a leap second, which the format allows.
  if (day < 0 || month < 1 || year < 0 || !date.ok() || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  const sys_seconds time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  return static_cast<std::time_t>(time.time_since_epoch().count());
}

bool not_modified(std::string_view if_none_match, std::string_view if_modified_since,
                  std::string_view etag, std::time_t mtime) {
  if (!if_none_match.empty()) {
    const std::string_view list = trim(if_none_match);
    return list == "*" || list_has_tag(list, etag);
  }
  if (if_modified_since.empty()) return false;
  const auto date = parse_http_date(trim(if_modified_since));
  return date && mtime <= *date;
}

RangeDecision decide_range(std::string_view range, std::string_view if_range, std::string_view etag,
                           std::time_t mtime, std::uint64_t size) {
  if (range.empty() || !if_range_holds(if_range, etag, mtime)) return {};
  const auto byte_range = single_byte_range(range);
  if (!byte_range) return {};
  const std::size_t dash = byte_range->find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = byte_range->substr(0, dash);
  const std::string_view last_text = byte_range->substr(dash + 1);

  if (first_text.empty()) {  // "-n": the last n bytes
    const auto length = parse_digits(last_text);
    if (!length) return {};
    if (*length == 0 || size == 0) return {RangeDecision::unsatisfiable};
    return {RangeDecision::partial, size - std::min(*length, size), size - 1};
  }
  const auto first = parse_digits(first_text);
  if (!first) return {};
  std::uint64_t last = saturated;
  if (!last_text.empty()) {
    const auto parsed = parse_digits(last_text);
    if (!parsed || *parsed < *first) return {};
    last = *parsed;
  }
  if (*first >= size) return {RangeDecision::unsatisfiable};
  return {RangeDecision::partial, *first, std::min(last, size - 1)};
}

}  // namespace quillmere::http
