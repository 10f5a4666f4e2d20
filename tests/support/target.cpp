/*
 * Adapts the integration tests to the build they run against. Environment variables, read afresh
 * on each call, choose the binary, its launcher and the target platform. The platform then decides
 * how paths are joined, where the default folder lies and how log bytes and line ends look. For
 * Windows, log_text decodes UTF-8 one character at a time and writes a code page byte or an
 * escape.
 */
#include "support/target.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace quillmere::test {
namespace {

// Unset and empty variables both come back as "", so callers treat them alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Needs a non-empty `s`. The lead byte gives the length and its own low bits, and each further
// byte adds six: C3 A9 starts as 3 and becomes 0xE9. Input that ends early stops the loop, but
// `length` still names the full sequence.
CodePoint decode(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return {c, 1};
  const std::size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
  char32_t value = c & (0x7F >> length);
  for (std::size_t i = 1; i < length && i < s.size(); ++i) value = (value << 6) | (s[i] & 0x3F);
  return {value, length};
}

// The byte a code page gives a character, or -1; only Latin-1 letters
// (1252) and the basic Cyrillic alphabet (1251) are known.
int code_page_byte(char32_t c, int code_page) {
  if (code_page == 1252 && c >= 0xA0 && c <= 0xFF) return static_cast<int>(c);
  // The 64 letters lie in one run in both sets, so 0x410 maps to 0xC0 and 0x44F to 0xFF.
  if (code_page == 1251 && c >= 0x410 && c <= 0x44F) return static_cast<int>(c - 0x410 + 0xC0);
  return -1;
}

}  // namespace

bool windows_target() {
  return environment("QUILLMERE_TEST_WINDOWS") == "1";
}

std::string binary_under_test() {
  std::string binary = environment("QUILLMERE_TEST_BINARY");
  return binary.empty() ? QUILLMERE_BINARY : binary;
}

std::string launcher() {
  return environment("QUILLMERE_TEST_LAUNCHER");
}

std::filesystem::path default_target_folder(const std::filesystem::path& dir) {
  // On Linux a backslash is an ordinary character, so this is a single folder name.
  if (!windows_target()) return dir / "C:\\Temp\\default_uploads";
  std::string prefix = environment("WINEPREFIX");
  if (prefix.empty()) prefix = environment("HOME") + "/.wine";
  return std::filesystem::path(prefix) / "drive_c/Temp/default_uploads";
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  const char separator = windows_target() ? '\\' : '/';
  // "C:" joined with "a.txt" stays "C:a.txt", because a separator would turn a drive-relative path
  // into one from the root.
  const bool bare_drive = windows_target() && folder.size() == 2 && folder[1] == ':';
  const bool ends =
      !folder.empty() && (folder.back() == '/' || (windows_target() && folder.back() == '\\'));
  if (!folder.empty() && !ends && !bare_drive) out += separator;
  return out.append(name);
}

std::string log_text(std::string_view text, int code_page) {
  if (!windows_target()) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const CodePoint point = decode(text);
    // The cap matters for a cut-off last character, whose length exceeds what is left.
    text.remove_prefix(std::min(point.length, text.size()));
    const int byte =
        point.value < 0x80 ? static_cast<int>(point.value) : code_page_byte(point.value, code_page);
    char escape[16];
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      const auto v = static_cast<unsigned long>(point.value);
      std::snprintf(escape, sizeof escape,
                    v < 0x100     ? "\\x%02lx"
                    : v < 0x10000 ? "\\u%04lx"
                                  : "\\U%08lx",
                    v);
      out += escape;
    }
  }
  return out;
}

std::vector<std::string> log_lines(const std::string& log) {
  const std::string_view end = windows_target() ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t at; (at = log.find('\n', begin)) != std::string::npos; begin = at + 1) {
    const std::size_t length = at + 1 - begin;
    std::string line = log.substr(begin, length);
    // EXPECT lets the loop go on, so later lines are still collected; a line with the wrong end
    // keeps it.
    EXPECT_TRUE(line.ends_with(end)) << "a log line ends otherwise: " << line;
    if (line.ends_with(end)) line.resize(line.size() - end.size());
    lines.push_back(std::move(line));
  }
  EXPECT_EQ(begin, log.size()) << "the log ends within a line";
  return lines;
}

}  // namespace quillmere::test
