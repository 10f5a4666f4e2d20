// What a client chooses reaches the server's records only as records, over
// the real binary: file names that hold line breaks or terminal controls,
// on a terminal that is the event log. The log file's records, staging
// names, escaped request targets, empty lines before a request and a client
// that leaves mid-upload are tested on the session in process
// (tests/http/upload_session_test.cpp, tests/http/session_console_test.cpp,
// tests/http/session_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"
#include "support/upload_form.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* config = "[settings]\nport = 0\ntarget_dir = drop\n";
constexpr const char* start_record = "[INFO] Server starting. Target directory: drop, Port: 0";

/// Characters by which some line-splitting reader ends a line, or by which a
/// terminal is driven: none may stand raw in the event log.
const std::vector<std::string> line_breakers = {std::string(1, '\0'),
                                                "\r",
                                                "\v",
                                                "\f",
                                                "\x1b",
                                                "\x1c",
                                                "\x1d",
                                                "\x1e",
                                                "\x7f",
                                                "\xC2\x85",
                                                "\xC2\x9b",
                                                "\xE2\x80\xA8",
                                                "\xE2\x80\xA9"};

std::string stored_line(const std::string& shown_name) {
  return "SUCCESS: " + shown_name + arrow + "drop/" + shown_name + " (from 127.0.0.1)";
}

void expect_no_line_breakers(const std::string& text) {
  for (const std::string& c : line_breakers) {
    EXPECT_EQ(text.find(c), std::string::npos)
        << "raw character " << static_cast<unsigned>(static_cast<unsigned char>(c.back()));
  }
}

struct NameCase {
  std::string sent;     ///< the file name as the client sends it
  std::string written;  ///< the name as the event log shows it
};

/// The stored files keep these names as the client gave them; only the log escapes.
const std::vector<NameCase> name_cases = {
    // As a browser sends a name holding CR LF: "%0D%0A".
    {"crlf%0D%0A2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt",
     "crlf\\x0d\\x0a2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt"},
    {"report\v2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt",
     "report\\x0b2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt"},
    {"\x1b[2J\x1b]0;pwned\x07.txt", "\\x1b[2J\\x1b]0;pwned\\x07.txt"},
    {"nel\xC2\x85[INFO] SUCCESS: x.txt", "nel\\x85[INFO] SUCCESS: x.txt"},
    {"ls\xE2\x80\xA8ps\xE2\x80\xA9.txt", "ls\\u2028ps\\u2029.txt"},
    {"ff\f fs\x1c gs\x1d rs\x1e del\x7f.txt", "ff\\x0c fs\\x1c gs\\x1d rs\\x1e del\\x7f.txt"},
    // A part header in Latin-1: the byte 0x85 is read as U+0085.
    {"latin\x85"
     "1.txt",
     "latin\\x851.txt"},
};

std::vector<FormPart> forged_files() {
  std::vector<FormPart> files;
  for (const NameCase& c : name_cases) files.push_back({c.sent, "x"});
  files.push_back({std::string("nul\0.txt", 8), "never stored"});
  return files;
}

std::vector<std::string> forged_records() {
  std::vector<std::string> records{start_record};
  for (const NameCase& c : name_cases) records.push_back("[INFO] " + stored_line(c.written));
  records.push_back("[ERROR] FAIL: nul\\x00.txt" + std::string(arrow) +
                    "drop/nul\\x00.txt (from 127.0.0.1) (Invalid file name: it holds a NUL byte)");
  return records;
}

// With no log file the records go to the terminal: no control sequence of a
// client's may reach it.
TEST(ClientInput, NamesCannotDriveTheTerminalWhenLoggingToStandardError) {
  QUILLMERE_LINUX_ONLY(
      "the expected records are the UTF-8 text and LF line ends of the Linux build");
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\nlog_file =\n");
  ASSERT_EQ(exchange(server.port(), form_post(forged_files())).status, 200);
  ASSERT_TRUE(server.wait_for_stderr("Invalid file name: it holds a NUL byte)\n"))
      << server.stderr_text();
  const std::string err = server.stderr_text();
  expect_no_line_breakers(err);
  std::vector<std::string> records;
  for (const std::string& line : log_records(err)) {
    if (line.starts_with("[INFO] ") || line.starts_with("[ERROR] ")) records.push_back(line);
  }
  EXPECT_EQ(records, forged_records()) << err;
}

}  // namespace
}  // namespace quillmere::test
