// The folder inventory over the wire: order, sizes and full paths, links and
// odd names, what an upload adds, and a folder that has gone.
#include <gtest/gtest.h>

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

/// U+FFFD, shown for each byte of a name that is no UTF-8.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

std::string inventory_page(const std::vector<std::string>& items) {
  return list_page("Folder Inventory", items);
}

std::string file_line(const std::string& name, std::size_t size) {
  return name + " (" + std::to_string(size) + " bytes)" + kArrow + joined("drop", name);
}

std::string other_line(const std::string& name) {
  return name + "/" + kArrow + joined("drop", name);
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

TEST_F(ReportTest, ListsEntriesByCodePointWithSizesAndFullPaths) {
  write_file(drop() / "alpha.txt", "hello world!");
  write_file(drop() / "Zeta.txt", "");
  fs::create_directory(drop() / "sub");
  EXPECT_EQ(inventory().body, inventory_page({file_line("Zeta.txt", 0), file_line("alpha.txt", 12),
                                              other_line("sub")}));
}

TEST_F(ReportTest, ListsLinksHiddenEntriesAndOddNames) {
  // Names beyond ASCII sort last only when bytes compare unsigned.
  write_file(drop() / ".hidden", "hi");
  write_file(drop() / "R&D.txt", "1");
  write_file(drop() / "caf\xFF", "");
  write_file(drop() / "\xC3\xA9t\xC3\xA9", "été");
  fs::create_symlink("R&D.txt", drop() / "link");
  fs::create_symlink("nowhere", drop() / "dangling");
  std::vector<std::string> expected = {file_line(".hidden", 2),
                                       file_line("R&amp;D.txt", 1),
                                       file_line(std::string("caf") + kReplacement, 0),
                                       other_line("dangling"),
                                       file_line("link", 1),
                                       file_line("\xC3\xA9t\xC3\xA9", 5)};
  // Wine shows a Windows program no Linux link that leads nowhere.
  if (windows_target()) std::erase(expected, other_line("dangling"));
  EXPECT_EQ(inventory().body, inventory_page(expected));
}

TEST_F(ReportTest, UploadedFileIsListedWithItsSize) {
  const std::string body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"files\"; filename=\"up.txt\"\r\n\r\n"
      "12345\r\n--b0undary--\r\n";
  Response upload = exchange(server_.port(),
                             request_text("POST", "/upload",
                                          "Content-Type: multipart/form-data; boundary=b0undary\r\n"
                                          "Content-Length: " +
                                              std::to_string(body.size()) + "\r\n") +
                                 body);
  ASSERT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(inventory().body, inventory_page({file_line("up.txt", 5)}));
}

TEST_F(ReportTest, RemovedFolderGives500AndTheServerGoesOn) {
  write_file(drop() / "a.txt", "a");
  fs::remove_all(drop());
  Response r = inventory();
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
  EXPECT_EQ(r.body.find("<li>"), std::string::npos) << "a partial list: " << r.body;
  Response index = get(server_.port(), "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<form"), std::string::npos) << index.body;
}

}  // namespace
}  // namespace quillmere::test
