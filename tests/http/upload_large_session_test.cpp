// Upload bodies too large to feed a byte at a time, fed whole to a session
// in process: binary content with delimiter look-alikes at every seam, large
// chunked bodies, the bound on a text value, and chunk lines and trailers
// that never end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/in_process_server.hpp"
#include "support/pages.hpp"
#include "support/session_table.hpp"
#include "support/upload_requests.hpp"

namespace quillmere::test {
namespace {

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

class LargeUploadTest : public ::testing::TestWithParam<SessionCase> {
 protected:
  InProcessServer server_;
};

TEST_P(LargeUploadTest, AnswersStoresAndLogsTheSame) {
  run_session_case(server_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Large, LargeUploadTest, ::testing::ValuesIn(large_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::test
