// Upload form posts over a real connection, in process: what is stored,
// answered and logged, the bodies of every shape, the refusals that store
// nothing, 100-continue and the requests that follow an upload on its
// connection, each fed whole, byte by byte and split at every offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/in_process_server.hpp"
#include "support/pages.hpp"
#include "support/session_table.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

/// The largest text value a form may hold; one byte more is refused.
constexpr std::size_t text_value_limit = 1u << 20;
/// Several MiB and no multiple of any buffer size, so every chunk seam shows.
constexpr std::size_t binary_size = (3u << 20) + 777;
/// Gap between delimiter look-alikes in the binary content; odd, so that they
/// fall at ever new offsets of the server's reads.
constexpr std::size_t trap_spacing = (64u << 10) + 13;
/// Chunk sizes of a chunked body, cycled; small and odd to cut it everywhere.
constexpr std::size_t chunk_sizes[] = {1, 7, 64, 1000, 4093};

/// The files before, with `added` stored beside them (or over them).
Files before_and(const Files& added) {
  Files files = files_before();
  for (const auto& [name, content] : added) files[name] = content;
  return files;
}

/// `body` in chunked transfer coding, cut by chunk_sizes.
std::string chunked(const std::string& body) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t at = 0; at < body.size(); ++i) {
    const std::size_t n = std::min(chunk_sizes[i % std::size(chunk_sizes)], body.size() - at);
    char size_line[24];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    out += size_line + body.substr(at, n) + "\r\n";
    at += n;
  }
  return out + "0\r\n\r\n";
}

/// Pseudo-random bytes holding delimiter look-alikes that must be taken as
/// content: "--boundary" without the CRLF before it, CRLF and a boundary cut
/// short, and such a cut-short delimiter right at the end.
std::string binary_content(std::size_t size) {
  std::mt19937 random(20240709);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string boundary(form_boundary);
  const std::string traps[] = {"--" + boundary, "\r\n--" + boundary.substr(0, boundary.size() - 1),
                               "\r\n--", "\r\n", "\r\n-"};
  std::size_t i = 0;
  for (std::size_t at = 0; at + trap_spacing < size; at += trap_spacing) {
    const std::string& trap = traps[i++ % std::size(traps)];
    bytes.replace(at, trap.size(), trap);
  }
  const std::string last = "\r\n--" + boundary.substr(0, 5);
  bytes.replace(size - last.size(), last.size(), last);
  return bytes;
}

/// "FAIL: name → {drop}/name (from 127.0.0.1) (why)".
std::string failed_line(const std::string& name, const std::string& dest, const std::string& why) {
  return "FAIL: " + name + arrow + drop_token + "/" + dest + " (from 127.0.0.1) (" + why + ")";
}

/// The upload's answer: its report page, streamed without a length.
Expected report(const std::vector<std::string>& lines) {
  return {200,
          {{"Content-Type", "text/html; charset=utf-8"},
           {"Cache-Control", "no-store"},
           {"Transfer-Encoding", "chunked"},
           {"Content-Length", std::nullopt},
           {"Connection", std::nullopt}},
          upload_report_page(lines)};
}

Expected text_answer(unsigned status, std::string text) {
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}},
          text + "\n"};
}

const Expected bad_request =
    text_answer(400, "Bad request: the request is malformed or incomplete.");
const Expected forbidden =
    text_answer(403, "Forbidden: this server only answers its own pages on this computer.");
const Expected continue_answer{100, {{"Content-Length", std::nullopt}}, ""};

std::vector<std::string> info(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (const std::string& line : lines) records.push_back("[INFO] " + line);
  return records;
}

/// A POST /upload of `body` with `extra` header lines after the framing.
std::string post(const std::string& body, std::string_view extra = {}) {
  return form_head(body.size(), extra) + body;
}

/// A POST /upload of `body` in chunks.
std::string chunked_post(const std::string& body, std::string_view codings = "chunked") {
  return request("POST", "/upload",
                 "Content-Type: " + form_content_type() +
                     "\r\nTransfer-Encoding: " + std::string(codings) + "\r\n") +
         chunked(body);
}

const std::string two_files =
    form_body({file_part("b.txt", "bravo"), file_part("c.txt", "charlie")});
const std::vector<std::string> two_stored = {stored_line("b.txt"), stored_line("c.txt")};
const Files two_files_after = before_and({{"b.txt", "bravo"}, {"c.txt", "charlie"}});

const std::string one_file = form_body({file_part("b.txt", "bravo")});
const Files one_file_after = before_and({{"b.txt", "bravo"}});

std::string http10(std::string request) {
  request.replace(request.find("HTTP/1.1"), 8, "HTTP/1.0");
  return request;
}

std::string broken_chunks() {
  std::string framed = chunked(one_file);
  framed.insert(framed.find("\r\n") + 2 + 10, "ZZZ\r\n");  // chunk data runs into junk
  return request("POST", "/upload",
                 "Content-Type: " + form_content_type() + "\r\nTransfer-Encoding: chunked\r\n") +
         framed;
}

const std::string reserved_name = ".quillmere-0123456789abcdef.part";
const std::string staging_alike = ".quillmere-notes.part";

const SessionCase upload_cases[] = {
    {"TwoFiles",
     {{post(two_files), {report(two_stored)}}},
     false,
     two_files_after,
     info(two_stored)},
    {"OverAnExistingFile",
     {{post(form_body({file_part("a.txt", "replaced")})), {report({stored_line("a.txt")})}}},
     false,
     Files{{"a.txt", "replaced"}},
     info({stored_line("a.txt")})},
    {"WithoutAContentType",
     {{post(form_body({untyped_file_part("b.txt", "bravo")})), {report({stored_line("b.txt")})}}},
     false,
     one_file_after,
     info({stored_line("b.txt")})},
    {"PartsWithoutAFileOrOfOtherFieldsAddNothing",
     {{post(form_body({file_part("b.txt", "bravo"), file_part("", "no file chosen"),
                       text_part("note", "hi"), file_part("c.txt", "charlie")})),
       {report(two_stored)}}},
     false,
     two_files_after,
     info(two_stored)},
    {"Chunked",
     {{chunked_post(two_files), {report(two_stored)}}},
     false,
     two_files_after,
     info(two_stored)},

    // 100-continue: asked for, the interim answer comes before the body is
    // read, whether the client waits for it or not; HTTP/1.0 gets none.
    {"ContinueBeforeTheBody",
     {{form_head(two_files.size(), "Expect: 100-continue\r\n"), {continue_answer}},
      {two_files, {report(two_stored)}}},
     false,
     two_files_after,
     info(two_stored)},
    {"ContinueWithTheBodySentAtOnce",
     {{post(two_files, "Expect: 100-continue\r\n"), {continue_answer, report(two_stored)}}},
     false,
     two_files_after,
     info(two_stored)},
    {"NoContinueForHttp10",
     {{http10(post(one_file, "Expect: 100-continue\r\n")),
       {{200,
         {{"Connection", "close"},
          {"Transfer-Encoding", std::nullopt},
          {"Content-Length", std::nullopt}},
         upload_report_page({stored_line("b.txt")})}}}},
     true,
     one_file_after,
     info({stored_line("b.txt")})},

    // The requests after an upload on its connection: one sent with its body,
    // and one after an empty line, as some clients send it.
    {"InventoryPipelinedAfterTheBody",
     {{post(one_file) + request("GET", "/report"),
       {report({stored_line("b.txt")}),
        {200,
         {},
         inventory_page({"a.txt (5 bytes)" + std::string(arrow) + "{drop}/a.txt",
                         "b.txt (5 bytes)" + std::string(arrow) + "{drop}/b.txt"})}}}},
     false,
     one_file_after,
     info({stored_line("b.txt")})},
    {"StoredFileAfterAnEmptyLine",
     {{post(one_file) + "\r\n" + request("GET", "/uploads/b.txt"),
       {report({stored_line("b.txt")}), {200, {{"Content-Length", "5"}}, "bravo"}}}},
     false,
     one_file_after,
     info({stored_line("b.txt")})},

    // The page escapes a name as HTML; the log keeps it.
    {"NameEscapedOnTheReport",
     {{http10(post(form_body({untyped_file_part("a&b.txt", "alpha")}))),
       {{200,
         {{"Connection", "close"},
          {"Transfer-Encoding", std::nullopt},
          {"Content-Length", std::nullopt}},
         upload_report_page({"SUCCESS: a&amp;b.txt" + std::string(arrow) +
                             "{drop}/a&amp;b.txt (from 127.0.0.1)"})}}}},
     true,
     before_and({{"a&b.txt", "alpha"}}),
     info({stored_line("a&b.txt")})},
    // Staging files are the server's own: only their exact names are refused.
    {"StagingNamesRefusedAndLookAlikesStored",
     {{post(form_body({file_part(reserved_name, "lost"), file_part(staging_alike, "notes")})) +
           request("GET", "/report") + request("GET", "/uploads/" + staging_alike),
       {report({failed_line(reserved_name, reserved_name,
                            "Invalid file name: &#x27;" + reserved_name +
                                "&#x27; is reserved for files being received"),
                stored_line(staging_alike)}),
        {200,
         {},
         inventory_page(
             {staging_alike + " (5 bytes)" + std::string(arrow) + "{drop}/" + staging_alike,
              "a.txt (5 bytes)" + std::string(arrow) + "{drop}/a.txt"})},
        {200, {}, "notes"}}}},
     false,
     before_and({{staging_alike, "notes"}}),
     {"[ERROR] " + failed_line(reserved_name, reserved_name,
                               "Invalid file name: '" + reserved_name +
                                   "' is reserved for files being received"),
      "[INFO] " + stored_line(staging_alike)}},
    // Forms refused whole store nothing and log nothing.
    {"MalformedPartHeader",
     {{post(form_body({file_part("b.txt", "bravo")}, false) +
            part_text(PartText{"no colon in this header", "x"}) + closing_delimiter()),
       {bad_request}}},
     true},
    {"NoClosingDelimiter",
     {{post(form_body({file_part("b.txt", "bravo")}, false)), {bad_request}}},
     true},
    {"NoPartInFiles",
     {{post(form_body({text_part("note", "hi")})),
       {text_answer(400,
                    "Bad request: the form has no field \"files\"; send each file as a part of "
                    "the field files (with curl: -F files=@path).")}}},
     true},
    {"FileInAnotherField",
     {{post(form_body({FormPart{.filename = "b.txt", .content = "bravo", .name = "file"}})),
       {text_answer(400,
                    "Bad request: the form has no field \"files\"; send each file as a part of "
                    "the field files (with curl: -F files=@path).")}}},
     true},
    {"TextValueInFiles",
     {{post(form_body({file_part("b.txt", "bravo"), text_part("files", "just text")})),
       {bad_request}}},
     true},
    {"BrokenChunkFraming", {{broken_chunks(), {bad_request}}}, true},
    {"NoBoundary",
     {{request("POST", "/upload",
               "Content-Type: multipart/form-data\r\nContent-Length: " +
                   std::to_string(one_file.size()) + "\r\n") +
           one_file,
       {bad_request}}},
     true},
    {"NotAForm",
     {{request("POST", "/upload", "Content-Type: text/plain\r\nContent-Length: 5\r\n") + "hello",
       {bad_request}}},
     true},

    // A body in a coding the server cannot undo is never read as plain chunks.
    {"GzipThenChunked",
     {{chunked_post(one_file, "gzip, chunked"),
       {text_answer(501, "Not implemented: request bodies are read as they are or chunked.")}}},
     true},
    {"GzipAlone",
     {{chunked_post(one_file, "gzip"),
       {text_answer(501, "Not implemented: request bodies are read as they are or chunked.")}}},
     true},
    {"DeflateThenChunked",
     {{chunked_post(one_file, "deflate,chunked"),
       {text_answer(501, "Not implemented: request bodies are read as they are or chunked.")}}},
     true},
    {"ChunkedTwice", {{chunked_post(one_file, "chunked, chunked"), {bad_request}}}, true},

    // Another site's page may not post to the folder; its body is left unread.
    {"CrossSiteOrigin", {{post(one_file, "Origin: http://evil.example\r\n"), {forbidden}}}, true},
    {"CrossSiteFetch", {{post(one_file, "Sec-Fetch-Site: cross-site\r\n"), {forbidden}}}, true},
    {"OpaqueOrigin", {{post(one_file, "Origin: null\r\n"), {forbidden}}}, true},
    {"SameOrigin",
     {{post(one_file, "Origin: http://127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n"),
       {report({stored_line("b.txt")})}}},
     false,
     one_file_after,
     info({stored_line("b.txt")})},
    {"ForeignHost",
     {{"POST /upload HTTP/1.1\r\nHost: rebound.example\r\nContent-Type: " + form_content_type() +
           "\r\nContent-Length: " + std::to_string(one_file.size()) + "\r\n\r\n" + one_file,
       {forbidden}}},
     true},
};

class UploadSessionTest : public ::testing::TestWithParam<SessionCase> {
 protected:
  InProcessServer server_;
};

TEST_P(UploadSessionTest, AnswersStoresAndLogsTheSameHoweverTheBytesArrive) {
  run_session_case(server_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Upload, UploadSessionTest, ::testing::ValuesIn(upload_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a name may be differs by system: these are the Linux build's rules
// (the Windows build's are tested over its binary, tests/integration/).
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

INSTANTIATE_TEST_SUITE_P(Names, UploadSessionTest, ::testing::ValuesIn(name_cases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// Bodies too large to feed a byte at a time: fed whole.
const std::string binary = binary_content(binary_size);

/// A chunked upload whose body runs from `start` into a line that never
/// ends: the server must answer long before the end of what is sent.
std::string endless_line(const std::string& start) {
  return request("POST", "/upload",
                 "Content-Type: " + form_content_type() + "\r\nTransfer-Encoding: chunked\r\n") +
         start + std::string(1u << 20, 'x');
}

const SessionCase large_cases[] = {
    {"EndlessChunkExtension",
     {{endless_line("10;ext="), {bad_request}}},
     true,
     std::nullopt,
     {},
     true},
    {"EndlessChunkSize", {{endless_line("1"), {bad_request}}}, true, std::nullopt, {}, true},
    {"EndlessTrailer",
     {{endless_line("5\r\n--qm-\r\n0\r\nX-Trailer: "),
       {text_answer(431, "Request header fields too large.")}}},
     true,
     std::nullopt,
     {},
     true},
    {"BinaryContentByteForByte",
     {{post(form_body({file_part("big.bin", binary), file_part("after.txt", "tail")})),
       {report({stored_line("big.bin"), stored_line("after.txt")})}}},
     false,
     before_and({{"big.bin", binary}, {"after.txt", "tail"}}),
     info({stored_line("big.bin"), stored_line("after.txt")}),
     true},
    {"ChunkedBinaryContent",
     {{chunked_post(form_body({file_part("a.txt", std::string(10'000, 'a')),
                               file_part("b.bin", binary_content(20'000))})),
       {report({stored_line("a.txt"), stored_line("b.bin")})}}},
     false,
     Files{{"a.txt", std::string(10'000, 'a')}, {"b.bin", binary_content(20'000)}},
     info({stored_line("a.txt"), stored_line("b.bin")}),
     true},
    {"TextFieldOf1MiB",
     {{post(form_body(
           {file_part("b.txt", "bravo"), text_part("note", std::string(text_value_limit, 'n'))})),
       {report({stored_line("b.txt")})}}},
     false,
     one_file_after,
     info({stored_line("b.txt")}),
     true},
    {"TextFieldOver1MiB",
     {{post(form_body({file_part("b.txt", "bravo"),
                       text_part("note", std::string(text_value_limit + 1, 'n'))})),
       {text_answer(413, "Payload too large.")}}},
     true,
     std::nullopt,
     {},
     true},
};

INSTANTIATE_TEST_SUITE_P(Large, UploadSessionTest, ::testing::ValuesIn(large_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::test
