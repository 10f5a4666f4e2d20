// What only the Windows build does, run against quillmere.exe under Wine: the
// event log in the ANSI code page (two of them), names Windows refuses, and
// stored-file paths that mean something else on Windows. Skipped when the
// Linux build is under test.
#include <gtest/gtest.h>
#include <locale.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* boundary = "qm-w1nd0ws";
constexpr const char* log_name = "upload_server.log";
// "Ж" (in code page 1251, not in 1252) and "é" (in 1252, not in 1251).
constexpr const char* zhe = "\xD0\x96";
constexpr const char* e_acute = "\xC3\xA9";

std::string upload_of(const std::vector<std::string>& names) {
  std::string body;
  for (const std::string& name : names) {
    body += std::string("--") + boundary +
            "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + name +
            "\"\r\n\r\ncontent of " + name + "\r\n";
  }
  body += std::string("--") + boundary + "--\r\n";
  return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
         "boundary=" +
         std::string(boundary) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

/// The records of the log after the start record, timestamps cut off.
std::vector<std::string> records_after_start(const std::string& log) {
  std::vector<std::string> records;
  for (const std::string& line : log_lines(log)) {
    if (line.size() > 24 && line.find("Server starting.") == std::string::npos) {
      records.push_back(line.substr(24));
    }
  }
  return records;
}

/// True when the C library knows the locale `name` (Wine takes its ANSI code
/// page from it).
bool has_locale(const char* name) {
  locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (locale == nullptr) return false;
  ::freelocale(locale);
  return true;
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!windows_target()) GTEST_SKIP() << "the Windows build is not under test";
  }
};

TEST_F(WindowsTest, LogIsWrittenInCodePage1252WithEscapesAndCrLf) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  const std::string name = std::string(zhe) + "-" + e_acute + ".txt";
  Connection connection(server.port());
  Response r = connection.exchange(upload_of({name}));
  EXPECT_EQ(r.body, upload_report_page(
                        {"SUCCESS: " + name + arrow + "drop\\" + name + " (from 127.0.0.1)"}));
  // Byte for byte: "é" is 0xE9 in 1252, "Ж" and the arrow are escaped.
  EXPECT_EQ(
      records_after_start(read_file(server.dir() / log_name)),
      std::vector<std::string>{
          "[INFO] SUCCESS: \\u0416-\xE9.txt \\u2192 drop\\\\u0416-\xE9.txt (from 127.0.0.1)"});
  EXPECT_EQ(read_file(server.dir() / "drop" / name), "content of " + name);
  EXPECT_EQ(get(server.port(), "/uploads/%D0%96-%C3%A9.txt").body, "content of " + name);
  EXPECT_EQ(get(server.port(), "/report").body,
            inventory_page({name + " (" + std::to_string(11 + name.size()) + " bytes)" + arrow +
                            "drop\\" + name}));
}

TEST_F(WindowsTest, ASecondCodePageReadsTheSettingsAndWritesTheLogInItsOwnBytes) {
  // Code page 1251, as on a Russian Windows: "Данные" in its bytes.
  if (!has_locale("ru_RU.UTF-8")) {
    GTEST_FAIL() << "the locale ru_RU.UTF-8, from which Wine takes code page 1251, is missing; "
                    "generate it with: localedef -i ru_RU -c -f UTF-8 ru_RU.UTF-8 (./build.sh "
                    "test does)";
  }
  Launch launch;
  launch.config_ini = "[settings]\nport = 0\ntarget_dir = \xC4\xE0\xED\xED\xFB\xE5\n";
  launch.env = {"LC_ALL=ru_RU.UTF-8"};
  ServerProcess server(std::move(launch));
  const std::string folder = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";  // Данные
  EXPECT_TRUE(fs::is_directory(server.dir() / folder));
  EXPECT_NE(get(server.port(), "/").body.find("saved to: " + folder + "</p>"), std::string::npos);

  const std::string in_page = std::string(zhe) + ".txt";
  const std::string outside = std::string(e_acute) + ".txt";
  Connection connection(server.port());
  EXPECT_EQ(connection.exchange(upload_of({in_page, outside})).status, 200);
  const std::string log = read_file(server.dir() / log_name);
  EXPECT_NE(log.find("Target directory: \xC4\xE0\xED\xED\xFB\xE5, Port: 0\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(
      records_after_start(log),
      (std::vector<std::string>{
          "[INFO] SUCCESS: \xC6.txt \\u2192 \xC4\xE0\xED\xED\xFB\xE5\\\xC6.txt (from 127.0.0.1)",
          "[INFO] SUCCESS: \\xe9.txt \\u2192 \xC4\xE0\xED\xED\xFB\xE5\\\\xe9.txt (from "
          "127.0.0.1)"}));
  EXPECT_EQ(
      log_text("[INFO] SUCCESS: " + outside + arrow + folder + "\\" + outside + " (from 127.0.0.1)",
               1251),
      records_after_start(log).back());
  EXPECT_EQ(read_file(server.dir() / folder / outside), "content of " + outside);
}

TEST_F(WindowsTest, NamesWindowsRefusesFailWithTheSystemsDescriptionAndWriteNothing) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  const std::vector<std::string> refused = {"x?.txt", "a*b",    "NUL.txt",      "con", "COM1.log",
                                            "dot.",   "space ", "a.txt:stream", "p|q"};
  Connection connection(server.port());
  Response r = connection.exchange(upload_of(refused));
  const std::vector<std::string> records = records_after_start(read_file(server.dir() / log_name));
  ASSERT_EQ(records.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const std::string dest = "drop\\" + refused[i];
    const std::string start =
        "[ERROR] FAIL: " + refused[i] + " \\u2192 " + dest + " (from 127.0.0.1) ([WinError 123] ";
    EXPECT_TRUE(records[i].starts_with(start)) << records[i];
    EXPECT_TRUE(records[i].ends_with(": '" + dest + "')")) << records[i];
    EXPECT_GT(records[i].size(), start.size() + dest.size() + 5) << "no description";
  }
  EXPECT_TRUE(fs::is_empty(server.dir() / "drop"));
}

TEST_F(WindowsTest, StoredFilePathsThatMeanSomethingElseOnWindowsAreNotFound) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  write_file(server.dir() / "drop" / "a.txt", "inside");
  write_file(server.dir() / "secret.txt", "outside");
  fs::create_symlink("a.txt", server.dir() / "drop" / "link");
  fs::create_symlink(server.dir() / "secret.txt", server.dir() / "drop" / "out");
  fs::create_directory_symlink(server.dir(), server.dir() / "drop" / "up");
  EXPECT_EQ(get(server.port(), "/uploads/a.txt").body, "inside");
  EXPECT_EQ(get(server.port(), "/uploads/link").body, "inside");
  const char* refused[] = {"/uploads/..%5Csecret.txt",
                           "/uploads/%5Csecret.txt",
                           "/uploads/C:%5CWindows%5Cwin.ini",
                           "/uploads/C:/Windows/win.ini",
                           "/uploads/%5C%5C%3F%5CC:%5Cx",
                           "/uploads/%5C%5Clocalhost%5Cc$%5Cx",
                           "/uploads/a.txt:stream",
                           "/uploads/a.txt::$DATA",
                           "/uploads/NUL",
                           "/uploads/con.txt",
                           "/uploads/COM1",
                           "/uploads/a.txt.",
                           "/uploads/a.txt%20",
                           "/uploads/A.TXT/..",
                           "/uploads/out",
                           "/uploads/up/secret.txt"};
  for (const char* target : refused) {
    Response r = get(server.port(), target);
    EXPECT_EQ(r.status, 404) << target << ": " << r.body;
  }
}

TEST_F(WindowsTest, ConsoleLinesInAPipeAreInTheCodePageToo) {
  // "café" names a regular file, so the folder cannot be created; the message
  // names it in code page 1252, not in UTF-8 read as 1252.
  TempDir dir;
  write_file(dir.path() / "config.ini", "[settings]\nport = 0\ntarget_dir = caf\xE9\n");
  write_file(dir.path() / (std::string("caf") + e_acute), "a file, not a folder");
  RunResult run = run_to_exit(dir.path());
  EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
  EXPECT_NE(run.err.find("'caf\xE9'"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(e_acute), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("\r\n")) << run.err;
}

}  // namespace
}  // namespace quillmere::test
