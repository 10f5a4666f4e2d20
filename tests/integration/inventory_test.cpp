// The folder inventory over the wire: the page as served, and what the server
// holds for clients that never read it. What an upload adds and a folder
// that has gone are tested on the session in process
// (tests/http/upload_session_test.cpp, tests/http/session_test.cpp); how each
// kind of entry is listed and sorted on the inventory itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

std::size_t count_items(const std::string& page) {
  std::size_t count = 0;
  for (std::size_t at = page.find("<li>"); at != std::string::npos; at = page.find("<li>", at + 4))
    ++count;
  return count;
}

class ReportTest : public ::testing::Test {
 protected:
  fs::path drop() const { return server_.dir() / "drop"; }
  Response inventory() { return get(server_.port(), "/report"); }

  ServerProcess server_{"[settings]\nport = 0\ntarget_dir = drop\n"};
};

TEST_F(ReportTest, EmptyFolderGivesAnEmptyList) {
  Response r = inventory();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body, inventory_page({}));
}

/// A folder whose page is large: every name of name_bytes, nearly all of
/// them quotes, each written six times as long on the page (about 60 MB).
constexpr int many_entries = 20'000;
constexpr std::size_t name_bytes = 255;
/// Clients that ask for the page and never read it.
constexpr int idle_readers = 6;
/// What the server may hold for each of them: its names and sizes (5 MB)
/// and a few pieces of page, far below the page itself.
constexpr std::size_t held_per_reader = 12u << 20;
/// What the server holds before any of them asks.
constexpr std::size_t baseline_allowance = 32u << 20;

/// The resident memory of process `pid`, from /proc.
std::size_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;  // in kB
  }
  ADD_FAILURE() << "no VmRSS for " << pid;
  return 0;
}

TEST_F(ReportTest, ClientsThatNeverReadHoldLittleMoreThanTheNames) {
  QUILLMERE_LINUX_ONLY("resident memory is read from /proc");
  QUILLMERE_NOT_UNDER_SANITIZERS("their allocators hold memory of their own");
  for (int i = 0; i < many_entries; ++i) {
    const std::string index = std::to_string(i);
    write_file(drop() / (std::string(name_bytes - index.size(), '"') + index), "");
  }
  const std::size_t before = resident_bytes(server_.pid());
  std::vector<std::unique_ptr<Connection>> readers;
  for (int i = 0; i < idle_readers; ++i) {
    readers.push_back(std::make_unique<Connection>(server_.port()));
    readers.back()->send(request_text("GET", "/report"));
    // The status line comes once the folder is read: this client's share is
    // then held, and the client reads no more.
    const std::string status_line = "HTTP/1.1 200 OK\r\n";
    EXPECT_EQ(readers.back()->peek(status_line.size()), status_line);
  }
  const std::size_t held = resident_bytes(server_.pid());
  RecordProperty("resident_before_kib", static_cast<int>(before >> 10));
  RecordProperty("resident_with_readers_kib", static_cast<int>(held >> 10));
  EXPECT_LT(held, std::max(before, baseline_allowance) + idle_readers * held_per_reader)
      << "before: " << (before >> 20) << " MiB, with the readers: " << (held >> 20) << " MiB";
  // A client that reads gets the whole page.
  Response whole = inventory();
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(std::count(whole.body.begin(), whole.body.end(), '\n'), 0);
  EXPECT_EQ(count_items(whole.body), static_cast<std::size_t>(many_entries));
}

}  // namespace
}  // namespace quillmere::test
