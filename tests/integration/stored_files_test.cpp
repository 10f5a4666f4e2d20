// The stored-file route over the wire: bytes and headers, what is not found,
// a replaced file's new tag, and a large file whole and in part. Conditional
// requests, byte ranges, media types and HEAD are decided in process
// (tests/http/stored_file_answer_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* text_content = "hello, stored world\n";
/// The modification time given to a.txt: 2021-03-04 05:06:07 UTC.
constexpr std::time_t text_mtime = 1614834367;
// The same instant as text_mtime in HTTP date form. The dates in the conditional cases are built
// around it too, so all of them must change together.
constexpr const char* text_last_modified = "Thu, 04 Mar 2021 05:06:07 GMT";
/// Several MiB and not a multiple of any buffer size, so every chunking seam shows.
constexpr std::size_t large_size = (3u << 20) + 321;

// Sets access and modification time to a whole second, since HTTP dates carry no fraction. A
// failure throws, so no test goes on with a wrong time.
void set_mtime(const fs::path& file, std::time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + file.string());
}

/// `headers` with every "{etag}" replaced by `etag`.
std::string with_etag(std::string headers, const std::string& etag) {
  // Each pass searches from the start again, which ends only because an entity tag does not itself
  // contain the placeholder. The 6 is the length of "{etag}"; text without it comes back
  // unchanged.
  for (std::size_t at; (at = headers.find("{etag}")) != std::string::npos;)
    headers.replace(at, 6, etag);
  return headers;
}

// Drops parameters, so "text/plain; charset=utf-8" gives "text/plain". Without a semicolon find
// returns npos and substr keeps the whole value.
std::string media_type(const Response& r) {
  std::string type = header(r, "Content-Type");
  return type.substr(0, type.find(';'));
}

class StoredFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(drop() / "a.txt", text_content);
    set_mtime(drop() / "a.txt", text_mtime);
    write_file(drop() / "my file.txt", "spaced");
    write_file(drop() / "caf\xC3\xA9.txt", "accented");
    write_file(drop() / "sub/inner.txt", "inner");
    fs::create_symlink("../config.ini", drop() / "link.txt");
    fs::create_directory_symlink("..", drop() / "up");
  }

  fs::path drop() const { return server_.dir() / "drop"; }
  std::string etag_of(const char* target) { return header(get(server_.port(), target), "ETag"); }

  // Port 0 lets the system choose a free port, so requests must ask server_.port() for the real
  // one. The target_dir here must match drop().
  ServerProcess server_{"[settings]\nport = 0\ntarget_dir = drop\n"};
};

TEST_F(StoredFilesTest, ServesTheBytesWithValidatorsAndNosniff) {
  Response r = get(server_.port(), "/uploads/a.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, text_content);
  EXPECT_EQ(header(r, "Content-Length"), std::to_string(std::string(text_content).size()));
  EXPECT_EQ(media_type(r), "text/plain");
  EXPECT_EQ(header(r, "Last-Modified"), text_last_modified);
  EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
  // An uploaded page must not act as one of the server's own.
  EXPECT_EQ(header(r, "Content-Security-Policy"), "sandbox; frame-ancestors 'none'");
  std::string etag = header(r, "ETag");
  EXPECT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
}

TEST_F(StoredFilesTest, DecodedNamesAndSubFolderFilesAreServed) {
  struct Case {
    const char* target;
    const char* body;
  };
  // The last case shows that the query is not taken as part of the file name.
  for (const Case& c :
       {Case{"/uploads/my%20file.txt", "spaced"}, Case{"/uploads/caf%C3%A9.txt", "accented"},
        Case{"/uploads/sub/inner.txt", "inner"}, Case{"/uploads/a.txt?v=1", text_content}}) {
    SCOPED_TRACE(c.target);
    Response r = get(server_.port(), c.target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(StoredFilesTest, WhatIsNoRegularFileBeneathTheFolderIsNotFound) {
  // The spellings differ in when a climb becomes visible: plain dots, encoded dots, and encoded
  // slashes that split the path only after decoding. A second slash could turn the rest into an
  // absolute path, and %00 could cut the name down to the existing a.txt.
  for (const char* target : {
           "/uploads/missing.txt", "/uploads/sub", "/uploads/sub/", "/uploads/",
           "/uploads/../config.ini", "/uploads/%2e%2e/config.ini", "/uploads/%2E%2E/config.ini",
           "/uploads/..%2Fconfig.ini", "/uploads/sub/../../config.ini",
           "/uploads/sub%2F..%2F..%2Fconfig.ini", "/uploads/./a.txt", "/uploads//etc/passwd",
           "/uploads/%2Fetc%2Fpasswd", "/uploads/a.txt%00",
           "/uploads/link.txt",       // a symbolic link leading out of the folder
           "/uploads/up/config.ini",  // through a linked folder leading out
       }) {
    SCOPED_TRACE(target);
    Response r = get(server_.port(), target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find("[settings]"), std::string::npos) << "config.ini leaked";
  }
}

TEST_F(StoredFilesTest, ReplacedFileGetsANewTag) {
  std::string before = etag_of("/uploads/a.txt");
  // Same size and same modification time: only the file's identity differs.
  std::string same_size(std::string(text_content).size(), 'z');
  // Written as a second file while a.txt still exists, so the two cannot share an inode.
  // Overwriting a.txt in place would keep its identity.
  write_file(drop() / "next.tmp", same_size);
  set_mtime(drop() / "next.tmp", text_mtime);
  // Renaming keeps the modification time set above and puts the new file under the old name. A tag
  // made from size and time alone would now match and give 304.
  fs::rename(drop() / "next.tmp", drop() / "a.txt");
  Response r =
      get(server_.port(), "/uploads/a.txt", with_etag("If-None-Match: {etag}\r\n", before));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, same_size);
  EXPECT_NE(header(r, "ETag"), before);
}

TEST_F(StoredFilesTest, LargeFileComesBackByteIdentical) {
  std::string content(large_size, '\0');
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (char& byte : content) byte = static_cast<char>(random());
  write_file(drop() / "large.bin", content);
  Response whole = get(server_.port(), "/uploads/large.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), content.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(whole.body == content) << "content differs";
  // The range starts deep inside the file and covers 1000009 - 1000000 + 1 = 10 bytes, the count
  // given to substr below.
  Response part = get(server_.port(), "/uploads/large.bin", "Range: bytes=1000000-1000009\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_TRUE(part.body == content.substr(1000000, 10)) << "range differs";
}

}  // namespace
}  // namespace quillmere::test
