// The folder inventory over the wire: the page as served, the full paths of a
// relative target folder, what an upload adds, and a folder that has gone.
// How each kind of entry is listed and sorted is tested on `report` itself.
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

std::string file_line(const std::string& name, std::size_t size) {
  return name + " (" + std::to_string(size) + " bytes)" + arrow + joined("drop", name);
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
