#include "web/index_page.hpp"

#include <gtest/gtest.h>

namespace quillmere::web {
namespace {

TEST(BuildIndexPage, IsTheSixteenLineFormPage) {
  EXPECT_EQ(build_index_page("C:\\Temp\\default_uploads"),
            "<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "  <meta charset=\"UTF-8\">\n"
            "  <title>Upload to quillmere</title>\n"
            "</head>\n"
            "<body>\n"
            "  <h1>Upload files</h1>\n"
            "  <form action=\"/upload\" method=\"POST\" enctype=\"multipart/form-data\">\n"
            "    <input type=\"file\" name=\"files\" multiple required>\n"
            "    <button type=\"submit\">Upload</button>\n"
            "  </form>\n"
            "  <p>Files will be saved to: C:\\Temp\\default_uploads</p>\n"
            "  <p><a href=\"/report\">View current folder inventory</a></p>\n"
            "</body>\n"
            "</html>\n");
}

TEST(BuildIndexPage, InsertsTheTargetFolderUnescaped) {
  const std::string page = build_index_page("/srv/a&b <c>");
  EXPECT_NE(page.find("\n  <p>Files will be saved to: /srv/a&b <c></p>\n"), std::string::npos)
      << page;
}

}  // namespace
}  // namespace quillmere::web
