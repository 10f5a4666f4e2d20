#include "support/target.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/system_text.hpp"
#include "web/path_join.hpp"

namespace quillmere::test {
namespace {

// Unset and empty variables both come back as "", so callers treat them alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

/// The Windows build's own text rules (support/target_text_windows.cpp, run
/// by the launcher as the server is), asked a question a line: one helper per
/// code page, started on first use and kept for the rest of the tests.
class TargetText {
 public:
  explicit TargetText(int code_page) {
    const std::string helper = environment("QUILLMERE_TEST_TEXT_HELPER");
    if (helper.empty()) {
      throw std::runtime_error(
          "QUILLMERE_TEST_TEXT_HELPER does not name the Windows build's text helper");
    }
    int to_helper[2], from_helper[2];
    if (::pipe2(to_helper, O_CLOEXEC) != 0 || ::pipe2(from_helper, O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot make the pipes for the text helper");
    }
    const std::string wine = launcher();
    const std::string locale = code_page == 1251 ? "LC_ALL=ru_RU.UTF-8" : "";
    std::vector<char*> argv;
    if (!wine.empty()) argv.push_back(const_cast<char*>(wine.c_str()));
    argv.push_back(const_cast<char*>(helper.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_helper[0], 0);
      ::dup2(from_helper[1], 1);
      if (!locale.empty()) ::putenv(const_cast<char*>(locale.c_str()));
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(to_helper[0]);
    ::close(from_helper[1]);
    if (pid_ < 0) throw std::runtime_error("cannot start the text helper");
    in_ = ::fdopen(to_helper[1], "w");
    out_ = ::fdopen(from_helper[0], "r");
  }
  TargetText(const TargetText&) = delete;
  TargetText& operator=(const TargetText&) = delete;
  ~TargetText() {
    std::fclose(in_);  // the helper ends at the end of its input
    std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
  }

  /// The answer to `op` about `texts`.
  std::string ask(char op, std::initializer_list<std::string_view> texts) {
    const std::lock_guard lock(mutex_);
    std::string question(1, op);
    for (std::string_view text : texts) question += " " + to_hex(text);
    std::fprintf(in_, "%s\n", question.c_str());
    std::fflush(in_);
    std::string answer;
    for (int c; (c = std::fgetc(out_)) != EOF && c != '\n';) answer += static_cast<char>(c);
    if (answer.empty() || answer[0] != 'x') {
      throw std::runtime_error("the text helper gave no answer to: " + question);
    }
    return from_hex(answer);
  }

 private:
  static std::string to_hex(std::string_view bytes) {
    std::string hex = "x";
    for (unsigned char c : bytes) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", c);
      hex += digits;
    }
    return hex;
  }
  static std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t at = 1; at + 1 < hex.size(); at += 2) {
      bytes += static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
    }
    return bytes;
  }

  pid_t pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::mutex mutex_;
};

TargetText& target_text(int code_page) {
  static TargetText cp1252(1252);
  if (code_page != 1251) return cp1252;
  static TargetText cp1251(1251);
  return cp1251;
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
  if (!windows_target()) return web::join_path(folder, name);
  return target_text(1252).ask('j', {folder, name});
}

std::string log_text(std::string_view text, int code_page) {
  if (!windows_target()) return platform::encode_system_text(text);
  return target_text(code_page).ask('e', {text});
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
