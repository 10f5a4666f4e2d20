#include "http/form_boundary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::http {
namespace {

TEST(FormBoundary, ReadsTheBoundaryOfFormDataOnly) {
  const std::string longest(70, 'b');
  const struct {
    std::string content_type;
    std::optional<std::string> expected;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data ; charset=utf-8; BOUNDARY=\"a b'(c)\"", "a b'(c)"},
      {"multipart/form-data;boundary=----WebKitFormBoundaryu7XQ", "----WebKitFormBoundaryu7XQ"},
      {"multipart/form-data; boundary=" + longest, longest},
      {"multipart/form-data; boundary=" + longest + "b", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"multipart/form-datax; boundary=abc", std::nullopt},
      {"text/plain; boundary=abc", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"\"", std::nullopt},
      {"multipart/form-data; boundary=\"abc \"", std::nullopt},
      {"multipart/form-data; boundary=\"a\r\nb\"", std::nullopt},
      {"multipart/form-data; boundary=a; boundary=b", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_boundary(c.content_type), c.expected) << c.content_type;
  }
}

}  // namespace
}  // namespace quillmere::http
