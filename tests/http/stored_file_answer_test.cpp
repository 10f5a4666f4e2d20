// The answer to a stored file, decided from the request and the opened
// file's facts: validators, conditional requests, byte ranges, media types
// and HEAD; and the status when it could not be opened. Opening the file (what is found and what is
// not) is tested in tests/web/stored_file_test.cpp; sending it, over the wire.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>

#include "http/stored_file_answer.hpp"

namespace quillmere::http {
namespace {

/// a.txt's modification time: 2021-03-04 05:06:07 UTC.
constexpr std::int64_t text_mtime_ns = 1614834367LL * 1'000'000'000 + 250'000'000;
// The same instant as text_mtime_ns in the form of an HTTP date, which has whole seconds only: the
// extra 250,000,000 ns are dropped, not rounded.
constexpr const char* text_last_modified = "Thu, 04 Mar 2021 05:06:07 GMT";
// The stamps have the same time but differ in size and inode. The sizes match the contents quoted
// beside them, and the expected lengths and ranges below are worked out from 20 and 10.
constexpr FileStamp text_stamp{20, 4711, text_mtime_ns};    // "hello, stored world\n"
constexpr FileStamp digits_stamp{10, 4712, text_mtime_ns};  // "0123456789"

// The text goes in with a single put, so it must already hold the empty line that ends a header. A
// failed expectation prints the parser's message but does not stop the test.
Request parse(std::string_view text) {
  RequestParser parser;
  boost::system::error_code ec;
  parser.put(asio::buffer(text.data(), text.size()), ec);
  EXPECT_TRUE(parser.is_header_done()) << ec.message() << " in\n" << text;
  return parser.release();
}

/// A request for `target` with `extra` header lines; "{etag}" in them stands
/// for `etag`.
Request request(std::string_view method, std::string_view target, std::string extra = {},
                const std::string& etag = {}) {
  // Runs until no placeholder is left, so the tag itself must not contain "{etag}" or the loop
  // would never end. The 6 is the placeholder's length. A caller that uses the placeholder has to
  // pass a tag, as the default would leave nothing in its place.
  for (std::size_t at; (at = extra.find("{etag}")) != std::string::npos;)
    extra.replace(at, 6, etag);
  // Each line in extra must bring its own CR LF, because the one added last is the empty line that
  // closes the header.
  return parse(std::string(method) + " " + std::string(target) +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
}

// The server's side is fixed at willing to keep the connection, so with this helper only the
// request can cause a close.
FileAnswer answer(const Request& req, const FileStamp& stamp, std::string_view relative) {
  return stored_file_answer(req, {stamp, relative}, true);
}

// Beast returns an empty value for a field that is not there, so comparing with "" checks that a
// field is absent.
std::string field(const FileAnswer& a, bhttp::field name) {
  return std::string(a.header[name]);
}

// Drops parameters: "text/plain; charset=utf-8" becomes "text/plain". Without a semicolon find
// gives npos, and substr then keeps the whole value.
std::string media_type(const FileAnswer& a) {
  std::string type = field(a, bhttp::field::content_type);
  return type.substr(0, type.find(';'));
}

TEST(StoredFileAnswer, WholeFileWithValidatorsAndNosniff) {
  FileAnswer a = answer(request("GET", "/uploads/a.txt"), text_stamp, "a.txt");
  EXPECT_EQ(a.header.result_int(), 200u);
  EXPECT_EQ(a.first, 0u);
  EXPECT_EQ(a.length, 20u);
  EXPECT_EQ(field(a, bhttp::field::content_length), "20");
  EXPECT_EQ(media_type(a), "text/plain");
  EXPECT_EQ(field(a, bhttp::field::last_modified), text_last_modified);
  EXPECT_EQ(field(a, bhttp::field::accept_ranges), "bytes");
  EXPECT_EQ(a.header["X-Content-Type-Options"], "nosniff");
  // An uploaded page must not act as one of the server's own.
  EXPECT_EQ(a.header["Content-Security-Policy"], "sandbox; frame-ancestors 'none'");
  const std::string etag = field(a, bhttp::field::etag);
  // The opening quote rules out the weak form, which would start with W/. A size above 2 rules out
  // a tag with nothing between its quotes.
  EXPECT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
  EXPECT_TRUE(a.header.keep_alive());
}

TEST(StoredFileAnswer, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* relative;
    const char* type;
  };
  for (const Case& c :
       {Case{"page.html", "text/html"}, Case{"picture.png", "image/png"},
        Case{"blob", "application/octet-stream"}, Case{"sub/inner.txt", "text/plain"}}) {
    SCOPED_TRACE(c.relative);
    // The target stays the same for each case, so a difference in type can come only from the
    // relative path. A name with no extension falls back to application/octet-stream.
    FileAnswer a = answer(request("GET", "/uploads/x"), text_stamp, c.relative);
    EXPECT_EQ(a.header.result_int(), 200u);
    EXPECT_EQ(media_type(a), c.type);
  }
}

TEST(StoredFileAnswer, ConditionalRequestsAnswer304) {
  struct Case {
    const char* name;
    const char* headers;  ///< "{etag}" stands for the file's entity tag
    unsigned status;
  };
  // The tag is taken from an answer instead of being spelled out, so its format may change freely.
  // This needs equal stamps to give equal tags whatever the target: here it is "/", below
  // "/uploads/a.txt".
  const std::string etag =
      field(answer(request("GET", "/"), text_stamp, "a.txt"), bhttp::field::etag);
  for (const Case& c : {
           // The file's time is a quarter second past 05:06:07, so "same date" gives 304 only if
           // the comparison is made in whole seconds; at full precision the file would look newer.
           // In the last case the date alone would give 304, but the tag that does not match
           // decides and the date is ignored.
           Case{"same tag", "If-None-Match: {etag}\r\n", 304},
           Case{"weak form of the tag", "If-None-Match: W/{etag}\r\n", 304},
           Case{"tag in a list", "If-None-Match: \"other\", {etag}\r\n", 304},
           Case{"any tag", "If-None-Match: *\r\n", 304},
           Case{"other tag", "If-None-Match: \"other\"\r\n", 200},
           Case{"same date", "If-Modified-Since: Thu, 04 Mar 2021 05:06:07 GMT\r\n", 304},
           Case{"later date", "If-Modified-Since: Fri, 05 Mar 2021 00:00:00 GMT\r\n", 304},
           Case{"earlier date", "If-Modified-Since: Thu, 04 Mar 2021 05:06:06 GMT\r\n", 200},
           Case{"tag takes precedence",
                "If-None-Match: \"other\"\r\nIf-Modified-Since: Thu, 04 Mar 2021 05:06:07 GMT\r\n",
                200},
       }) {
    SCOPED_TRACE(c.name);
    FileAnswer a = answer(request("GET", "/uploads/a.txt", c.headers, etag), text_stamp, "a.txt");
    EXPECT_EQ(a.header.result_int(), c.status);
    // No file bytes follow a 304, while the tag is still sent with both statuses.
    EXPECT_EQ(a.length, c.status == 304 ? 0u : 20u);
    EXPECT_EQ(field(a, bhttp::field::etag), etag);
    if (c.status == 304) {
      EXPECT_EQ(field(a, bhttp::field::content_length), "");
      EXPECT_EQ(field(a, bhttp::field::content_type), "");
    }
  }
}

// Same size and same modification time: only the file's identity differs.
TEST(StoredFileAnswer, ReplacedFileGetsANewTag) {
  const std::string before =
      field(answer(request("GET", "/"), text_stamp, "a.txt"), bhttp::field::etag);
  // Only the inode moves, from 4711 to 4712. A tag built from size and time alone would still
  // match, and the client would get 304 and keep showing the old content.
  FileStamp replaced = text_stamp;
  replaced.inode += 1;
  FileAnswer a = answer(request("GET", "/uploads/a.txt", "If-None-Match: {etag}\r\n", before),
                        replaced, "a.txt");
  EXPECT_EQ(a.header.result_int(), 200u);
  EXPECT_EQ(a.length, 20u);
  EXPECT_NE(field(a, bhttp::field::etag), before);
}

TEST(StoredFileAnswer, OneByteRangeIsPartialContent) {
  struct Case {
    const char* headers;  ///< "{etag}" stands for the file's entity tag
    unsigned status;
    std::uint64_t first, length;  ///< the file's bytes that follow the header
    const char* content_range;    ///< "" when there must be none
  };
  const std::string etag =
      field(answer(request("GET", "/"), digits_stamp, "digits.txt"), bhttp::field::etag);
  for (const Case& c : {
           // Both ends of a range count, so 2-5 is 5 - 2 + 1 = 4 bytes. "7-" runs to the last
           // byte, 9; "-3" means the last three, so it starts at 10 - 3 = 7; an end of 100 is cut
           // to 9. A start past the end gives 416 with the size alone. Several ranges, or an
           // If-Range tag that does not match, give the whole file.
           Case{"Range: bytes=2-5\r\n", 206, 2, 4, "bytes 2-5/10"},
           Case{"Range: bytes=7-\r\n", 206, 7, 3, "bytes 7-9/10"},
           Case{"Range: bytes=-3\r\n", 206, 7, 3, "bytes 7-9/10"},
           Case{"Range: bytes=5-100\r\n", 206, 5, 5, "bytes 5-9/10"},
           Case{"Range: bytes=100-\r\n", 416, 0, 0, "bytes */10"},
           Case{"Range: bytes=0-1,4-5\r\n", 200, 0, 10, ""},
           Case{"Range: bytes=2-5\r\nIf-Range: {etag}\r\n", 206, 2, 4, "bytes 2-5/10"},
           Case{"Range: bytes=2-5\r\nIf-Range: \"other\"\r\n", 200, 0, 10, ""},
       }) {
    SCOPED_TRACE(c.headers);
    FileAnswer a =
        answer(request("GET", "/uploads/digits.txt", c.headers, etag), digits_stamp, "digits.txt");
    EXPECT_EQ(a.header.result_int(), c.status);
    EXPECT_EQ(a.first, c.first);
    EXPECT_EQ(a.length, c.length);
    // For GET the announced length equals the bytes that follow from the file, and this includes
    // the "0" of a 416.
    EXPECT_EQ(field(a, bhttp::field::content_length), std::to_string(c.length));
    EXPECT_EQ(field(a, bhttp::field::content_range), c.content_range);
    if (c.status == 416) {
      // Unlike the 304 above, a 416 does carry a content type.
      EXPECT_EQ(field(a, bhttp::field::content_type), "text/plain; charset=utf-8");
    }
  }
}

TEST(StoredFileAnswer, HeadSendsTheHeadersOfGetAndNoBytes) {
  FileAnswer get = answer(request("GET", "/uploads/a.txt"), text_stamp, "a.txt");
  FileAnswer head = answer(request("HEAD", "/uploads/a.txt"), text_stamp, "a.txt");
  EXPECT_EQ(head.header.result_int(), 200u);
  EXPECT_EQ(field(head, bhttp::field::content_length), "20");
  EXPECT_EQ(field(head, bhttp::field::etag), field(get, bhttp::field::etag));
  // Content-Length tells what GET would send, while length counts the bytes to send now. The two
  // part ways for HEAD, so code that sends the file must go by length.
  EXPECT_EQ(head.length, 0u);
  // A range shapes the header of a HEAD as it does for GET: 206 and 5 - 2 + 1 = 4 announced, with
  // nothing to send.
  FileAnswer part =
      answer(request("HEAD", "/uploads/a.txt", "Range: bytes=2-5\r\n"), text_stamp, "a.txt");
  EXPECT_EQ(part.header.result_int(), 206u);
  EXPECT_EQ(field(part, bhttp::field::content_length), "4");
  EXPECT_EQ(part.length, 0u);
}

TEST(StoredFileAnswer, ConnectionClosesWhenEitherSideSaysSo) {
  // Called directly because answer() has no way to pass false. The request is HTTP/1.1 without a
  // Connection field, so the refusal comes from the server's side alone; the next check turns this
  // round.
  EXPECT_FALSE(stored_file_answer(request("GET", "/uploads/a.txt"), {text_stamp, "a.txt"}, false)
                   .header.keep_alive());
  EXPECT_FALSE(
      answer(request("GET", "/uploads/a.txt", "Connection: close\r\n"), text_stamp, "a.txt")
          .header.keep_alive());
}

// Only a file that is not there is not found; one the system could not open
// for want of something is unavailable for now, and any other failure is the
// server's.
TEST(NoStoredFileStatus, OnlyAMissingFileIsNotFound) {
  struct Case {
    const char* name;
    std::error_code error;
    bhttp::status status;
  };
  using std::errc;
  // These codes are in the generic category, while the platform rows below carry raw system
  // numbers in the system category. Both kinds must lead to the same statuses, so the function
  // under test cannot rely on bare numbers from one category.
  const auto generic = [](errc e) { return std::make_error_code(e); };
  // The first row's empty braces make an error code of zero, which means no system error, and it
  // must still give 404. Refused access differs by platform: 404 for the Windows code, which a
  // folder also causes, but 500 for EACCES.
  const Case cases[] = {
      {"no such stored file by the rules", {}, bhttp::status::not_found},
      {"no such entry", generic(errc::no_such_file_or_directory), bhttp::status::not_found},
      {"out of memory", generic(errc::not_enough_memory), bhttp::status::service_unavailable},
      {"out of descriptors", generic(errc::too_many_files_open),
       bhttp::status::service_unavailable},
      {"an I/O error", generic(errc::io_error), bhttp::status::internal_server_error},
#ifdef _WIN32
      {"ERROR_FILE_NOT_FOUND", {2, std::system_category()}, bhttp::status::not_found},
      {"ERROR_PATH_NOT_FOUND", {3, std::system_category()}, bhttp::status::not_found},
      {"ERROR_ACCESS_DENIED (a folder)", {5, std::system_category()}, bhttp::status::not_found},
      {"ERROR_TOO_MANY_OPEN_FILES",
       {4, std::system_category()},
       bhttp::status::service_unavailable},
      {"ERROR_NOT_ENOUGH_MEMORY", {8, std::system_category()}, bhttp::status::service_unavailable},
      {"ERROR_CRC", {23, std::system_category()}, bhttp::status::internal_server_error},
#else
      // As open and openat2 report them.
      {"ENOENT", {ENOENT, std::system_category()}, bhttp::status::not_found},
      {"ENOTDIR", {ENOTDIR, std::system_category()}, bhttp::status::not_found},
      {"ELOOP (a link out of the folder)",
       {ELOOP, std::system_category()},
       bhttp::status::not_found},
      {"EXDEV (a path out of the folder)",
       {EXDEV, std::system_category()},
       bhttp::status::not_found},
      {"ENAMETOOLONG", {ENAMETOOLONG, std::system_category()}, bhttp::status::not_found},
      {"EMFILE", {EMFILE, std::system_category()}, bhttp::status::service_unavailable},
      {"ENFILE", {ENFILE, std::system_category()}, bhttp::status::service_unavailable},
      {"ENOMEM", {ENOMEM, std::system_category()}, bhttp::status::service_unavailable},
      {"EIO", {EIO, std::system_category()}, bhttp::status::internal_server_error},
      {"EACCES", {EACCES, std::system_category()}, bhttp::status::internal_server_error},
      {"EOVERFLOW", {EOVERFLOW, std::system_category()}, bhttp::status::internal_server_error},
#endif
  };
  for (const Case& c : cases) {
    // An expectation, not an assertion, so one wrong row does not hide the rest; the name tells
    // which row failed.
    EXPECT_EQ(no_stored_file_status(c.error), c.status) << c.name;
  }
}

}  // namespace
}  // namespace quillmere::http
