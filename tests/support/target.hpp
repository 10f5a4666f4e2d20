// Which build the integration tests run: the Linux binary, or quillmere.exe
// under Wine (QUILLMERE_TEST_BINARY names it, QUILLMERE_TEST_LAUNCHER the
// program that runs it, QUILLMERE_TEST_WINDOWS=1 asks for Windows texts), and
// how that build writes what the tests compare.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

/// True when the binary under test is the Windows build.
bool windows_target();

/// The binary to run: QUILLMERE_TEST_BINARY, or the Linux build.
std::string binary_under_test();

/// The program that runs the binary (e.g. "wine"), or empty to run it directly.
std::string launcher();

/// Where the default target folder "C:\Temp\default_uploads" lands for a
/// server run in `dir`: that very name inside `dir` on Linux, the C: drive of
/// the Wine prefix for the Windows build.
std::filesystem::path default_target_folder(const std::filesystem::path& dir);

/// `folder` and `name` joined as the server under test joins them: by the
/// Linux build's own rule, or for the Windows build by asking its own rule
/// (support/target_text_windows.cpp, which QUILLMERE_TEST_TEXT_HELPER names).
std::string joined(std::string_view folder, std::string_view name);

/// UTF-8 `text` as the event log's bytes hold it, in the system's encoding of
/// the server under test: unchanged on Linux; on Windows in code page 1252
/// (or 1251 when `code_page` says so), asked of the Windows build as above.
std::string log_text(std::string_view text, int code_page = 1252);

/// The lines of an event log without their line ends (LF, or CR LF for the
/// Windows build); a line that does not end that way fails the test.
std::vector<std::string> log_lines(const std::string& log);

/// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
/// allocators hold memory of their own: a figure of resident memory means
/// nothing there.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

/// Skips the current test in a sanitizer build, saying why.
#define QUILLMERE_NOT_UNDER_SANITIZERS(why) \
  if (::quillmere::test::sanitized_build()) GTEST_SKIP() << "not under sanitizers: " << why

/// Skips the current test when the Windows build is under test, saying why.
#define QUILLMERE_LINUX_ONLY(why) \
  if (::quillmere::test::windows_target()) GTEST_SKIP() << "Linux only: " << why

}  // namespace quillmere::test
