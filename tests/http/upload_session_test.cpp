// Upload form posts over a real connection, in process: what is stored,
// answered and logged, the bodies of every shape, the refusals that store
// nothing, 100-continue and the requests that follow an upload on its
// connection, each fed whole, byte by byte and split at every offset.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/form_body.hpp"
#include "support/in_process_server.hpp"
#include "support/pages.hpp"
#include "support/session_table.hpp"
#include "support/temp_dir.hpp"
#include "support/upload_requests.hpp"

namespace quillmere::test {
namespace {

const std::string two_files =
    form_body({file_part("b.txt", "bravo"), file_part("c.txt", "charlie")});
const std::vector<std::string> two_stored = {stored_line("b.txt"), stored_line("c.txt")};
const Files two_files_after = before_and({{"b.txt", "bravo"}, {"c.txt", "charlie"}});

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

    // A body in a coding the server cannot undo (501), or whose chunks cannot
    // be found (400), is never read as plain chunks.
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
    // Chunked not last: where the chunks end cannot be told.
    {"ChunkedThenGzip", {{chunked_post(one_file, "chunked, gzip"), {bad_request}}}, true},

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

// A large body is read a good part of a receive buffer at a time while the
// client is fast, and as it comes once it is slow: either way the next
// request on the connection must be read byte by byte again, whatever mark
// the body's last read left on the socket.
TEST(UploadLowWaterTest, RequestAfterALargeBodyIsAnsweredWhetherTheBodyCameFastOrSlowly) {
  // Longer than the session waits for much of a body before it reads what came.
  constexpr auto pause = std::chrono::seconds(1);
  for (const bool slow : {false, true}) {
    InProcessServer server;
    const std::string content(700u << 10, slow ? 's' : 'f');
    const std::string upload = post(form_body({untyped_file_part("large.bin", content)}));
    auto client = server.connect();
    if (slow) {
      // Most of it at once, then a little while the session waits for more.
      const std::size_t most = upload.size() - (300u << 10);
      ASSERT_TRUE(client->send(std::string_view(upload).substr(0, most)));
      std::this_thread::sleep_for(pause);
      ASSERT_TRUE(client->send(std::string_view(upload).substr(most, 1024)));
      std::this_thread::sleep_for(pause);
      ASSERT_TRUE(client->send(std::string_view(upload).substr(most + 1024)));
    } else {
      ASSERT_TRUE(client->send(upload));
    }
    EXPECT_EQ(client->read_response().result_int(), 200u) << "slow " << slow;
    EXPECT_EQ(read_file(server.drop() / "large.bin"), content) << "slow " << slow;
    // A request far smaller than any mark a large body's read would set.
    ASSERT_TRUE(client->send(request("GET", "/")));
    EXPECT_EQ(client->read_response().result_int(), 200u) << "slow " << slow;
  }
}

}  // namespace
}  // namespace quillmere::test
