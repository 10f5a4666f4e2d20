// The names an upload's parts are stored under, in process: names of no
// file, NUL bytes, names the page must escape, the server's own staging
// names and names that would forge a record in the event log. What a name
// may be differs by system: these are the Linux build's rules (the Windows
// build's are tested over its binary, tests/integration/upload_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/in_process_server.hpp"
#include "support/pages.hpp"
#include "support/session_table.hpp"
#include "support/upload_requests.hpp"

namespace quillmere::test {
namespace {

#ifndef _WIN32
/// A file name as a client sends it, the name it is stored under, and the
/// name as the event log shows it.
struct ForgedName {
  std::string sent;
  std::string stored;
  std::string logged;
};

const ForgedName forged_names[] = {
    // As a browser sends a name holding CR LF: "%0D%0A".
    {"crlf%0D%0A2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt",
     "crlf\r\n2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt",
     "crlf\\x0d\\x0a2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt"},
    {"report\v2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt",
     "report\v2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt",
     "report\\x0b2026-07-09 14:03:40,102 [INFO] SUCCESS: forged.txt"},
    {"\x1b[2J\x1b]0;pwned\x07.txt", "\x1b[2J\x1b]0;pwned\x07.txt",
     "\\x1b[2J\\x1b]0;pwned\\x07.txt"},
    {"nel\xC2\x85[INFO] SUCCESS: x.txt", "nel\xC2\x85[INFO] SUCCESS: x.txt",
     "nel\\x85[INFO] SUCCESS: x.txt"},
    {"ls\xE2\x80\xA8ps\xE2\x80\xA9.txt", "ls\xE2\x80\xA8ps\xE2\x80\xA9.txt",
     "ls\\u2028ps\\u2029.txt"},
    {"ff\f fs\x1c gs\x1d rs\x1e del\x7f.txt", "ff\f fs\x1c gs\x1d rs\x1e del\x7f.txt",
     "ff\\x0c fs\\x1c gs\\x1d rs\\x1e del\\x7f.txt"},
    // A part header in Latin-1: the byte 0x85 is read as U+0085.
    {"latin\x85"
     "1.txt",
     "latin\xC2\x85"
     "1.txt",
     "latin\\x851.txt"},
};

std::vector<FormPart> forged_parts() {
  std::vector<FormPart> parts;
  for (const ForgedName& name : forged_names) parts.push_back(file_part(name.sent, "x"));
  parts.push_back(file_part(std::string("nul\0.txt", 8), "never stored"));
  return parts;
}

Files forged_files() {
  Files files;
  for (const ForgedName& name : forged_names) files[name.stored] = "x";
  return files;
}

std::vector<std::string> forged_records() {
  std::vector<std::string> records;
  for (const ForgedName& name : forged_names)
    records.push_back("[INFO] " + stored_line(name.logged));
  records.push_back("[ERROR] " + failed_line("nul\\x00.txt", "nul\\x00.txt",
                                             "Invalid file name: it holds a NUL byte"));
  return records;
}

const SessionCase name_cases[] = {
    // Names that leave no file to store fail alone; the page escapes what the
    // log keeps.
    {"NamesOfNoFile",
     {{post(form_body({file_part("..", "x"), file_part(".", "x"), file_part("docs/", "x"),
                       file_part("x\\..", "x"), file_part("b.txt", "bravo")})),
       {report(
           {failed_line("..", "..", "Invalid file name: &#x27;..&#x27; names a folder, not a file"),
            failed_line(".", ".", "Invalid file name: &#x27;.&#x27; names a folder, not a file"),
            failed_line("docs/", "", "Invalid file name: nothing follows the last separator"),
            failed_line("x\\..", "..",
                        "Invalid file name: &#x27;..&#x27; names a folder, not a file"),
            stored_line("b.txt")})}}},
     false,
     one_file_after,
     {"[ERROR] " + failed_line("..", "..", "Invalid file name: '..' names a folder, not a file"),
      "[ERROR] " + failed_line(".", ".", "Invalid file name: '.' names a folder, not a file"),
      "[ERROR] " +
          failed_line("docs/", "", "Invalid file name: nothing follows the last separator"),
      "[ERROR] " + failed_line("x\\..", "..", "Invalid file name: '..' names a folder, not a file"),
      "[INFO] " + stored_line("b.txt")}},
    {"NameWithANulByte",
     {{post(form_body({file_part(std::string("a\0b.txt", 7), "nul"), file_part("b.txt", "bravo")})),
       {report({failed_line(std::string("a\0b.txt", 7), std::string("a\0b.txt", 7),
                            "Invalid file name: it holds a NUL byte"),
                stored_line("b.txt")})}}},
     false,
     one_file_after,
     {"[ERROR] " +
          failed_line("a\\x00b.txt", "a\\x00b.txt", "Invalid file name: it holds a NUL byte"),
      "[INFO] " + stored_line("b.txt")}},
    {"NameEscapedOnThePage",
     {{post(form_body({file_part("R&D <v2>.txt", "x")})),
       {report({"SUCCESS: R&amp;D &lt;v2&gt;.txt" + std::string(arrow) +
                "{drop}/R&amp;D &lt;v2&gt;.txt (from 127.0.0.1)"})}}},
     false,
     before_and({{"R&D <v2>.txt", "x"}}),
     info({stored_line("R&D <v2>.txt")})},
    // The event log escapes what would end a line or drive a terminal; the
    // stored files keep their names as sent.
    {"NamesCannotForgeRecords",
     {{post(form_body(forged_parts())), {{200, {}, std::nullopt}}}},
     false,
     before_and(forged_files()),
     forged_records(),
     false,
     23},
};

class UploadNameTest : public ::testing::TestWithParam<SessionCase> {
 protected:
  InProcessServer server_;
};

TEST_P(UploadNameTest, AnswersStoresAndLogsTheSameHoweverTheBytesArrive) {
  run_session_case(server_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Names, UploadNameTest, ::testing::ValuesIn(name_cases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace quillmere::test
