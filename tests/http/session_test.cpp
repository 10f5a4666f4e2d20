// The session over a real connection, in process: every route, keep-alive,
// pipelined requests, bodies left unread, malformed and oversized heads, each
// request fed whole, byte by byte and split at every offset. Uploads have
// their own tables (upload_session_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/in_process_server.hpp"
#include "support/pages.hpp"
#include "support/session_table.hpp"

namespace quillmere::test {
namespace {

const std::string index = index_page(drop_token);
const std::string inventory =
    inventory_page({"a.txt (5 bytes)" + std::string(arrow) + "{drop}/a.txt"});

const Expected index_answer{200,
                            {{"Content-Type", "text/html; charset=utf-8"},
                             {"Cache-Control", "no-store"},
                             {"Content-Length", "{index_length}"},
                             {"Connection", std::nullopt}},
                            index};
const Expected stored_answer{200,
                             {{"Content-Type", "text/plain; charset=utf-8"},
                              {"Content-Length", "5"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", "sandbox; frame-ancestors 'none'"},
                              {"Accept-Ranges", "bytes"}},
                             "alpha"};
const Expected inventory_answer{
    200,
    {{"Content-Type", "text/html; charset=utf-8"}, {"Transfer-Encoding", "chunked"}},
    inventory};

Expected text_answer(unsigned status, std::string text, bool closes) {
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"},
           {"X-Content-Type-Options", "nosniff"},
           {"Connection", closes ? std::optional<std::string>("close") : std::nullopt}},
          text + "\n"};
}

const Expected not_found = text_answer(404, "Not found.", false);
const Expected bad_request =
    text_answer(400, "Bad request: the request is malformed or incomplete.", true);
const Expected forbidden =
    text_answer(403, "Forbidden: this server only answers its own pages on this computer.", true);

/// Header fields past the 16 KiB limit, and within it though more than
/// common defaults allow.
const std::string refused_filler = "X-Filler: " + std::string(17u << 10, 'a') + "\r\n";
const std::string accepted_filler = "X-Filler: " + std::string(12u << 10, 'a') + "\r\n";

const std::string get_root = request("GET", "/");

const SessionCase route_cases[] = {
    {"IndexPage", {{get_root, {index_answer}}}},
    {"IndexPageToHead",
     {{request("HEAD", "/"), {{200, {{"Content-Length", "{index_length}"}}, "", true}}}}},
    {"StoredFile", {{request("GET", "/uploads/a.txt"), {stored_answer}}}},
    {"StoredFileWithAQuery", {{request("GET", "/uploads/a.txt?v=1"), {stored_answer}}}},
    {"StoredFileRange",
     {{request("GET", "/uploads/a.txt", "Range: bytes=1-3\r\n"),
       {{206, {{"Content-Range", "bytes 1-3/5"}, {"Content-Length", "3"}}, "lph"}}}}},
    {"StoredFileMissing", {{request("GET", "/uploads/missing.txt"), {not_found}}}},
    {"StoredFileOutsideTheFolder",
     {{request("GET", "/uploads/%2e%2e/upload_server.log"), {not_found}}}},
    {"Inventory", {{request("GET", "/report"), {inventory_answer}}}},
    {"UnknownPath", {{request("GET", "/nothing"), {not_found}}}},
    {"WrongMethod",
     {{request("DELETE", "/report"), {{405, {{"Allow", "GET, HEAD"}}, "Method not allowed.\n"}}}}},
    {"Http10GetCloses",
     {{"GET / HTTP/1.0\r\n\r\n", {{200, {{"Connection", std::nullopt}}, index}}}},
     true},
    {"Http10KeepAliveIsKept",
     {{"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       {{200, {{"Connection", "keep-alive"}}, index}}}}},
    {"ConnectionCloseIsHonoured",
     {{request("GET", "/", "Connection: close\r\n"), {{200, {{"Connection", "close"}}, index}}}},
     true},

    // Several requests on one connection, one after another and in one write.
    {"KeepAlive",
     {{get_root, {index_answer}},
      {request("GET", "/nothing"), {not_found}},
      {request("GET", "/uploads/a.txt"), {stored_answer}},
      {request("GET", "/report"), {inventory_answer}}}},
    {"Pipelined",
     {{get_root + request("GET", "/report") + request("GET", "/uploads/a.txt") +
           request("HEAD", "/") + request("GET", "/nothing"),
       {index_answer,
        inventory_answer,
        stored_answer,
        {200, {{"Content-Length", "{index_length}"}}, "", true},
        not_found}}}},

    // A body no route reads is left unread: it is answered, then the
    // connection closes, as the next request could not be told from the body.
    {"BodyOnAGet",
     {{request("GET", "/", "Content-Length: 5\r\n") + "hello" + get_root,
       {{200, {{"Connection", "close"}}, index}}}},
     true},
    {"ChunkedBodyOnAGet",
     {{request("GET", "/nothing", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
       {text_answer(404, "Not found.", true)}}},
     true},
    {"EmptyBodyOnAGet", {{request("GET", "/", "Content-Length: 0\r\n"), {index_answer}}}},

    // Host and origin: another name for this computer, or another site's page.
    {"ForeignHost", {{"GET / HTTP/1.1\r\nHost: rebound.example\r\n\r\n", {forbidden}}}, true},
    {"NoHost", {{"GET / HTTP/1.1\r\n\r\n", {bad_request}}}, true},
    {"TwoHosts",
     {{"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", {bad_request}}},
     true},
    {"LocalhostWithAPort", {{"GET / HTTP/1.1\r\nHost: localhost:8000\r\n\r\n", {index_answer}}}},

    // Malformed or oversized heads are answered and the connection closed.
    {"NotARequest", {{"NOT A REQUEST\r\n\r\n", {bad_request}}}, true},
    {"NoVersion", {{"GET /\r\n\r\n", {bad_request}}}, true},
    {"FieldWithoutAColon",
     {{"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n\r\n", {bad_request}}},
     true},
    {"LengthNotANumber", {{request("GET", "/", "Content-Length: many\r\n"), {bad_request}}}, true},
    {"HeadOver16KiB",
     {{request("GET", "/", refused_filler),
       {text_answer(431, "Request header fields too large.", true)}}},
     true,
     std::nullopt,
     {},
     true},
    {"HeadOf12KiB",
     {{request("GET", "/", accepted_filler), {index_answer}}},
     false,
     std::nullopt,
     {},
     true},

    // Empty lines before a request are skipped, a few bytes of them.
    {"EmptyLineBeforeARequest", {{"\r\n" + get_root, {index_answer}}}},
    {"FourEmptyLines", {{"\r\n\r\n\r\n\r\n" + get_root, {index_answer}}}},
    {"BareLineFeeds", {{"\n\n" + get_root, {index_answer}}}},
    {"FiveEmptyLinesAreTooMany", {{"\r\n\r\n\r\n\r\n\r\n" + get_root, {bad_request}}}, true},
};

class SessionRouteTest : public ::testing::TestWithParam<SessionCase> {
 protected:
  InProcessServer server_;
};

TEST_P(SessionRouteTest, AnswersTheSameHoweverTheBytesArrive) {
  run_session_case(server_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Session, SessionRouteTest, ::testing::ValuesIn(route_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that cannot be listed is answered 500 before any of the page is
// sent, and the connection goes on serving.
TEST(SessionInventoryTest, FolderGoneIs500AndTheConnectionServesOn) {
  InProcessServer server;
  std::filesystem::remove_all(server.drop());
  auto client = server.connect();
  client->send(request("GET", "/report"));
  Answer gone = client->read_response();
  EXPECT_EQ(gone.result_int(), 500u);
  EXPECT_EQ(gone.body(), "Internal server error.\n");
  EXPECT_TRUE(server.wait_for_err("quillmere: folder inventory failed: ")) << server.err();
  client->send(get_root);
  Answer next = client->read_response();
  EXPECT_EQ(next.result_int(), 200u);
  EXPECT_EQ(next.body(), index_page(server.target()));
}

}  // namespace
}  // namespace quillmere::test
