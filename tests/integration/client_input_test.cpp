// What a client chooses reaches the server's records only as records: file
// names that hold line breaks or terminal controls, names of the server's own
// staging files, empty lines before a request, and a client that leaves
// half-way through its upload.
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

TEST(ClientInput, NamesCannotForgeRecordsInTheLogFile) {
  QUILLMERE_LINUX_ONLY(
      "the expected records are the UTF-8 text and LF line ends of the Linux build");
  ServerProcess server(config);
  Response r = exchange(server.port(), form_post(forged_files()));
  ASSERT_EQ(r.status, 200);
  const std::string log = read_file(server.dir() / "upload_server.log");
  expect_no_line_breakers(log);
  EXPECT_TRUE(log.ends_with('\n'));
  EXPECT_EQ(log_records(log), forged_records()) << log;
  // The log alone is escaped: the stored files keep their names.
  EXPECT_EQ(read_file(server.dir() / "drop" / name_cases[1].sent), "x");
  EXPECT_EQ(read_file(server.dir() / "drop" /
                      "crlf\r\n2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt"),
            "x");
  EXPECT_EQ(read_file(server.dir() / "drop" /
                      "latin\xC2\x85"
                      "1.txt"),
            "x");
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

// Staging files are hidden from listings and swept at start-up, so only the
// server's exact staging names are refused; look-alikes are stored, listed
// and served like any name.
TEST(ClientInput, StagingNamesAreRefusedAndLookAlikesStored) {
  QUILLMERE_LINUX_ONLY("the expected pages join paths with a slash");
  ServerProcess server(config);
  const std::string reserved = ".quillmere-0123456789abcdef.part";
  const std::string alike = ".quillmere-notes.part";
  Response r = exchange(server.port(), form_post({{reserved, "lost"}, {alike, "notes"}}));
  EXPECT_EQ(r.body, list_page("Upload Report",
                              {"FAIL: " + reserved + arrow + "drop/" + reserved +
                                   " (from 127.0.0.1) (Invalid file name: &#x27;" + reserved +
                                   "&#x27; is reserved for files being received)",
                               stored_line(alike)}));
  EXPECT_FALSE(fs::exists(server.dir() / "drop" / reserved));
  EXPECT_EQ(get(server.port(), "/report").body,
            inventory_page({alike + " (5 bytes)" + arrow + "drop/" + alike}));
  EXPECT_EQ(get(server.port(), "/uploads/" + alike).body, "notes");
}

// The request target is the client's text on the console's access line.
TEST(ClientInput, RequestTargetsReachTheConsoleEscaped) {
  QUILLMERE_LINUX_ONLY("the expected console text is the Linux build's");
  ServerProcess server(config);
  ASSERT_EQ(get(server.port(),
                "/a\"b\\c\xC2\x9b"
                "[2J\xE2\x80\xA8"
                "d")
                .status,
            404);
  ASSERT_TRUE(server.stop().kind == ExitStatus::exited);
  const std::string out = server.stdout_text();
  const std::string line =
      "127.0.0.1 \"GET /a\\x22b\\x5cc\\xc2\\x9b[2J\\xe2\\x80\\xa8d HTTP/1.1\" 404 ";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  expect_no_line_breakers(out);
}

TEST(ClientInput, AFewEmptyLinesBeforeARequestAreSkipped) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;  ///< written one after another, with pauses
    int status;
  };
  const std::string get_root = request_text("GET", "/");
  const Case cases[] = {
      {"one CRLF", {"\r\n" + get_root}, 200},
      {"four CRLFs", {"\r\n\r\n\r\n\r\n" + get_root}, 200},
      {"bare LFs", {"\n\n" + get_root}, 200},
      {"CR and LF apart", {"\r", "\n", "\r\n", get_root}, 200},
      {"five CRLFs", {"\r\n\r\n\r\n\r\n\r\n" + get_root}, 400},
  };
  ServerProcess server(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(server.port());
    for (const std::string& bytes : c.sends) {
      connection.send(bytes);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(connection.read_response().status, c.status);
  }
  // After an upload's body, as some clients send it, the next request on the
  // connection is served.
  Connection connection(server.port());
  connection.send(form_post({{"a.txt", "alpha"}}) + "\r\n" + get_root);
  EXPECT_EQ(connection.read_response().status, 200);
  EXPECT_EQ(connection.read_response().status, 200);
}

TEST(ClientInput, ClientThatLeavesMidUploadIsShownAsGoneNotAs400) {
  QUILLMERE_LINUX_ONLY("the expected console and log text is the Linux build's");
  ServerProcess server(config);
  {
    std::string body = form_body({{"a.txt", std::string(1u << 20, 'z')}});
    Connection connection(server.port());
    connection.send(form_head(body.size()) + body.substr(0, body.size() / 2));
  }
  const std::string line = "127.0.0.1 \"POST /upload HTTP/1.1\" - 0 ";
  ASSERT_TRUE(server.wait_for_stdout(line)) << server.stdout_text();
  ASSERT_TRUE(server.wait_for_stdout("ms (client left)\n")) << server.stdout_text();
  EXPECT_EQ(server.stdout_text().find("\" 400 "), std::string::npos) << server.stdout_text();
  ASSERT_TRUE(server.wait_for_stderr("\n")) << "no line on standard error";
  const std::string err = server.stderr_text();
  EXPECT_TRUE(err.starts_with("quillmere: upload from 127.0.0.1 got no answer: the client left "
                              "mid-body (") &&
              err.ends_with(")\n") && err.find('\n') == err.size() - 1)
      << err;
  // Only the system's own records are in the event log.
  EXPECT_EQ(log_records(read_file(server.dir() / "upload_server.log")),
            std::vector<std::string>{start_record});
}

}  // namespace
}  // namespace quillmere::test
