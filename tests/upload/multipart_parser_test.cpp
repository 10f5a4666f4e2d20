/*
 * Runs the multipart parser over hand-built bodies and checks which parts it reports, how it ends
 * and how it treats its input. A table of bodies with their expected results drives a
 * parameterized test that cuts each body in many ways, while two separate tests cover file name
 * decoding and the size of content steps. They all go through one feeding loop, which owns the
 * buffer, calls the parser until it asks for more, drops what it consumed and gathers the events
 * into parts. That loop also checks the parser's contract at each step, so a broken rule fails
 * whichever test meets it.
 */
#include "upload/multipart_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/form_body.hpp"

namespace quillmere::upload {
namespace {

using namespace std::string_literals;
using Status = MultipartParser::Status;

// The boundary starts with dashes of its own, so a delimiter line opens with a longer run of
// dashes than usual and content made of dashes comes closer to matching it.
constexpr std::string_view boundary_text = "--qmB7";

// One part as collected from events or as expected by a fixture. The fields have defaults so that
// a fixture names just those that matter; has_filename keeps an empty file name apart from an
// absent one.
struct Part {
  std::string name{};
  std::string filename{};
  bool has_filename = false;
  std::string content{};
  // True suits the expected parts, which are mostly whole; feed() sets it to false at part_begin
  // and back to true at part_end.
  bool complete = true;  // its part_end was reported
  bool operator==(const Part&) const = default;
};

// Must stay in the namespace of Part, where GoogleTest finds it by argument lookup. PrintToString
// escapes CR, LF and other unprintable bytes, which would garble a failure message if written raw.
void PrintTo(const Part& p, std::ostream* os) {
  *os << "{name=" << testing::PrintToString(p.name)
      << " filename=" << testing::PrintToString(p.filename) << " has_filename=" << p.has_filename
      << " content=" << testing::PrintToString(p.content) << " complete=" << p.complete << "}";
}

struct Outcome {
  Status end = Status::need_more;  // need_more at the end of input: the body was cut short
  std::vector<Part> parts;
  // Sizes of the part_data steps alone; the last piece of content, which may come with part_end,
  // is not counted. They depend on how the input is cut, so expect_outcome() leaves them out.
  std::vector<std::size_t> data_sizes;
};

// Feeds chunks the way a socket reader does: the unconsumed tail stays in the
// buffer and the next chunk is appended to it.
Outcome feed(const std::vector<std::string_view>& chunks) {
  MultipartParser parser(boundary_text);
  Outcome out;
  std::string buffer;
  for (const std::string_view chunk : chunks) {
    buffer += chunk;
    // One chunk may hold several events, even several whole parts, so the parser is called until
    // it reports need_more or a final status.
    for (;;) {
      const MultipartParser::Step step = parser.parse(buffer);
      out.end = step.status;
      EXPECT_LE(step.consumed, buffer.size());
      // Taken before the event is applied: a part is open from its part_begin until its part_end,
      // and parts never nest.
      const bool open = !out.parts.empty() && !out.parts.back().complete;
      if (step.status == Status::part_begin) {
        EXPECT_FALSE(open);
        const PartHeader& h = parser.header();
        out.parts.push_back({h.name, h.filename, h.has_filename, "", false});
      } else if (step.status == Status::part_data || step.status == Status::part_end) {
        if (!open) {
          ADD_FAILURE() << "part event outside a part";
          return out;
        }
        // step.data points into the buffer, so it is copied here, before the erase below moves
        // those bytes. A part_end can carry content too, and an empty part has a part_end with no
        // data at all.
        out.parts.back().content += step.data;
        out.parts.back().complete = step.status == Status::part_end;
        if (step.status == Status::part_data) out.data_sizes.push_back(step.data.size());
      }
      if (step.status == Status::part_data) {
        EXPECT_FALSE(step.data.empty());
        EXPECT_TRUE(step.data.data() >= buffer.data() &&
                    step.data.data() + step.data.size() <= buffer.data() + step.consumed)
            << "data is not a view of the consumed input";
      }
      // An event that consumed nothing would meet the same buffer on the next turn and could
      // repeat for ever, so the loop gives up here.
      if (step.status != Status::need_more && step.status != Status::done &&
          step.status != Status::bad && step.consumed == 0) {
        ADD_FAILURE() << "event without progress";
        return out;
      }
      buffer.erase(0, step.consumed);
      if (step.status == Status::need_more) {
        // With a 6-byte boundary at most 13 bytes may stay behind, about a CRLF and a delimiter.
        // This holds inside header blocks too, so the parser has to keep a partial header itself
        // instead of leaving it in the caller's buffer.
        EXPECT_LT(buffer.size(), boundary_text.size() + 8) << "too much input held back";
        break;
      }
      if (step.status == Status::done || step.status == Status::bad) {
        // Final statuses are sticky: further input is swallowed whole, here the 4 bytes of "more",
        // and gives the same status again. Chunks not yet fed are then skipped, as with an
        // epilogue.
        const MultipartParser::Step again = parser.parse("more");
        EXPECT_EQ(again.status, step.status);
        EXPECT_EQ(again.consumed, 4u);
        if (step.status == Status::bad) {
          EXPECT_FALSE(parser.error().empty());
        }
        return out;
      }
    }
  }
  return out;
}

// The delimiter without the CRLF before it, so it can open a body directly; callers add the CRLF
// where it follows content.
std::string dash() {
  return test::delimiter(boundary_text);
}

std::string cd(std::string_view params) {
  return "Content-Disposition: form-data; " + std::string(params);
}

// A closed body of parts, each given as its header lines and its content.
std::string form(const std::vector<test::PartText>& parts) {
  return test::multipart_body(parts, boundary_text);
}

// Header lines whose block, final empty line included, is `block_size` bytes.
std::string padded_headers(std::size_t block_size) {
  // The head is 51 bytes and the 4 taken off below are the CRLF of the last line and the one of
  // the empty line, which are not part of the returned text. A block of 100 bytes thus gets 45
  // bytes of padding; a size below 55 would wrap around.
  const std::string head = cd("name=\"big\"") + "\r\nX-Pad: ";
  return head + std::string(block_size - head.size() - 4, 'p');
}

struct Fixture {
  std::string title;
  std::string body;
  Status end;
  std::vector<Part> parts;
};

// Bodies with their expected results. Those cut short end in need_more with the open part
// incomplete, while malformed ones end in bad but keep the parts reported before the error. A
// delimiter alone does not end a part: what follows it decides, so "abc" stays incomplete both
// when the body stops there and when an "x" comes next.
std::vector<Fixture> fixtures() {
  const std::string d = dash();
  // Differs from a real delimiter in its last byte alone, so the parser must hand back as content
  // everything it had already matched.
  const std::string near_delimiter = "\r\n" + d.substr(0, d.size() - 1) + "!";
  const std::size_t limit = MultipartParser::max_header_bytes;
  // In names, %22, %0D and %0A are decoded but %25, %41 and lower-case %0a stay as written, and a
  // backslash is an ordinary character even before the closing quote. A filename* parameter does
  // not count as a file name. Two blocks of exactly the limit in one body show that header bytes
  // are counted per part, and one byte more is refused.
  return {
      {"two_files_and_a_field",
       form({{cd("name=\"note\""), "hello"},
             {cd("name=\"files\"; filename=\"a.txt\"") + "\r\nContent-Type: text/plain",
              "alpha\r\n"},
             {"content-type: text/plain\r\nCONTENT-DISPOSITION: Form-Data; NAME=files; "
              "FileName=\"b.bin\"",
              "\0\x01\r\n\xff"s}}),
       Status::done,
       {{.name = "note", .content = "hello"},
        {.name = "files", .filename = "a.txt", .has_filename = true, .content = "alpha\r\n"},
        {.name = "files",
         .filename = "b.bin",
         .has_filename = true,
         .content = "\0\x01\r\n\xff"s}}},
      {"boundary_like_content",
       form({{cd("name=\"a\""), d + " first\n" + d + near_delimiter + "\r\r\n-\r"},
             {cd("name=\"b\""), "\r\n" + d.substr(0, 3)}}),
       Status::done,
       {{.name = "a", .content = d + " first\n" + d + near_delimiter + "\r\r\n-\r"},
        {.name = "b", .content = "\r\n" + d.substr(0, 3)}}},
      {"empty_content",
       form({{cd("name=\"a\""), ""}, {cd("name=\"f\"; filename=\"e.txt\""), ""}}),
       Status::done,
       {{.name = "a"}, {.name = "f", .filename = "e.txt", .has_filename = true}}},
      {"filename_absent_or_empty",
       form({{cd("name=\"plain\""), "x"},
             {cd("name=\"file\"; filename=\"\""), ""},
             {cd("name=\"star\"; filename*=UTF-8''a%20b.txt"), "y"}}),
       Status::done,
       {{.name = "plain", .content = "x"},
        {.name = "file", .has_filename = true},
        {.name = "star", .content = "y"}}},
      {"backslash_file_name",
       form({{cd("name=\"up\"; filename=\"C:\\Users\\x\\a%22b.txt\""), "1"},
             {cd("name=\"w\\\"; filename=\"dir\\\""), "2"}}),
       Status::done,
       {{.name = "up", .filename = "C:\\Users\\x\\a\"b.txt", .has_filename = true, .content = "1"},
        {.name = "w\\", .filename = "dir\\", .has_filename = true, .content = "2"}}},
      {"form_escapes_in_file_name",
       form({{cd("name=\"up\"; filename=\"say %22hi%22%0D%0A 100%25 %41%0a.txt\""), "1"}}),
       Status::done,
       {{.name = "up",
         .filename = "say \"hi\"\r\n 100%25 %41%0a.txt",
         .has_filename = true,
         .content = "1"}}},
      {"latin1_file_name",
       form({{cd("name=\"n\xe4me\"; filename=\"caf\xe9.txt\""), "1"}}),
       Status::done,
       {{.name = "n\xc3\xa4me",
         .filename = "caf\xc3\xa9.txt",
         .has_filename = true,
         .content = "1"}}},
      {"preamble_padding_and_epilogue",
       "preamble " + d + " inline\r\n" + near_delimiter + "\r\n" + d + " \t\r\n" +
           cd("name=\"a\"") + "\r\n\r\nx\r\n" + d + "\t\r\n" + cd("name=\"b\"") + "\r\n\r\nyz\r\n" +
           d + "--\r\nepilogue\r\n" + d + "\r\nContent-Disposition: bogus\r\n\r\n",
       Status::done,
       {{.name = "a", .content = "x"}, {.name = "b", .content = "yz"}}},
      {"crlf_before_first_boundary",
       "\r\n" + form({{cd("name=\"a\""), "x"}}),
       Status::done,
       {{.name = "a", .content = "x"}}},
      {"header_blocks_at_limit",
       form({{padded_headers(limit), "a"}, {padded_headers(limit), "b"}}),
       Status::done,
       {{.name = "big", .content = "a"}, {.name = "big", .content = "b"}}},
      {"header_block_over_limit",
       form({{cd("name=\"small\""), "ok"}, {padded_headers(limit + 1), "b"}}),
       Status::bad,
       {{.name = "small", .content = "ok"}}},
      {"no_parts", dash() + "--\r\n", Status::done, {}},
      {"empty_body", "", Status::need_more, {}},
      {"truncated_in_headers", d + "\r\n" + cd("name"), Status::need_more, {}},
      {"truncated_in_delimiter",
       d + "\r\n" + cd("name=\"a\"") + "\r\n\r\nabc\r\n" + d.substr(0, 4),
       Status::need_more,
       {{.name = "a", .content = "abc", .complete = false}}},
      {"truncated_after_delimiter",
       d + "\r\n" + cd("name=\"a\"") + "\r\n\r\nabc\r\n" + d,
       Status::need_more,
       {{.name = "a", .content = "abc", .complete = false}}},
      {"delimiter_followed_by_junk",
       d + "\r\n" + cd("name=\"a\"") + "\r\n\r\nabc\r\n" + d + "x\r\n",
       Status::bad,
       {{.name = "a", .content = "abc", .complete = false}}},
      {"disposition_not_form_data",
       form({{"Content-Disposition: attachment; name=\"a\"", "x"}}),
       Status::bad,
       {}},
      {"disposition_without_name", form({{cd("filename=\"a.txt\""), "x"}}), Status::bad, {}},
      {"two_names", form({{cd("name=a; name=b"), "x"}}), Status::bad, {}},
      {"unterminated_quote", form({{cd("name=\"a"), "x"}}), Status::bad, {}},
      {"junk_after_quote", form({{cd("name=\"a\"b"), "x"}}), Status::bad, {}},
      {"missing_disposition", form({{"Content-Type: text/plain", "x"}}), Status::bad, {}},
      {"header_without_colon", form({{cd("name=a") + "\r\nX-Note", "x"}}), Status::bad, {}},
      {"folded_header", form({{cd("name=a") + "\r\n ; filename=\"b:c\"", "x"}}), Status::bad, {}},
      {"cr_in_header_value", form({{cd("name=\"a\rb\""), "x"}}), Status::bad, {}},
      {"bare_lf_in_headers", form({{cd("name=a") + "\nX: y", "x"}}), Status::bad, {}},
  };
}

// The title stands for the whole fixture in GoogleTest's output, which would otherwise show the
// raw bytes of the object.
void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.title;
}

class MultipartBody : public testing::TestWithParam<Fixture> {};

void expect_outcome(const Fixture& f, const Outcome& got) {
  EXPECT_EQ(got.end, f.end);
  EXPECT_EQ(got.parts, f.parts);
}

// However the reads cut the body, the parts and the final status are the same.
TEST_P(MultipartBody, SameResultForEverySplit) {
  const Fixture& f = GetParam();
  const std::string_view body = f.body;
  {
    SCOPED_TRACE("whole");
    expect_outcome(f, feed({body}));
  }
  {
    SCOPED_TRACE("byte by byte");
    std::vector<std::string_view> bytes;
    // An empty body gives no chunks here, so feed() returns its initial need_more, the same result
    // the fixture expects of the whole body.
    for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(body.substr(i, 1));
    expect_outcome(f, feed(bytes));
  }
  // Both ends are included, so one of the two chunks may be empty. The loop stops at the first
  // failure, since a long body would otherwise repeat it at thousands of offsets.
  for (std::size_t split = 0; split <= body.size() && !HasFailure(); ++split) {
    SCOPED_TRACE(testing::Message() << "split at " << split);
    expect_outcome(f, feed({body.substr(0, split), body.substr(split)}));
  }
}

// GoogleTest builds test names from the titles, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, MultipartBody, testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.title; });

// The choice is made for the name as a whole: one invalid sequence turns every byte into a Latin-1
// character. In the mixed case the valid pair C3 A9 is therefore not kept but becomes C3 83 C2 A9,
// and FF becomes C3 BF.
TEST(MultipartParser, FileNamesThatAreNotUtf8AreReadAsLatin1) {
  const struct {
    std::string raw, expected;
  } cases[] = {
      {"caf\xe9.txt", "caf\xc3\xa9.txt"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84"},
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                          // overlong '/'
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},              // surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // past U+10FFFF
      {"ab\xe2\x82", "ab\xc3\xa2\xc2\x82"},                      // cut short
      {"\xc3\xa9\xff", "\xc3\x83\xc2\xa9\xc3\xbf"},              // mixed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    const std::string body = form({{cd("name=\"f\"; filename=\"" + c.raw + "\""), ""}});
    const Outcome got = feed({body});
    ASSERT_EQ(got.parts.size(), 1u);
    EXPECT_EQ(got.parts[0].filename, c.expected);
  }
}

TEST(MultipartParser, LargeContentComesOutInLargeSteps) {
  constexpr std::size_t read_size = 64 * 1024;
  // A fixed seed gives the same content on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string content(1 << 20, '\0');
  for (char& c : content) c = static_cast<char>(random());
  // Near misses of the delimiter must not cut the content into small steps.
  const std::string near = "\r\n" + dash().substr(0, dash().size() - 1) + "!";
  // Plants a near miss every 1000 bytes, over a thousand in the 1 MiB of content.
  for (std::size_t at = 0; at + near.size() < content.size(); at += 1000) {
    content.replace(at, near.size(), near);
  }
  const std::string body = form({{cd("name=\"f\"; filename=\"big.bin\""), content}});
  std::vector<std::string_view> chunks;
  for (std::size_t at = 0; at < body.size(); at += read_size) {
    chunks.push_back(std::string_view(body).substr(at, read_size));
  }
  const Outcome got = feed(chunks);
  EXPECT_EQ(got.end, Status::done);
  ASSERT_EQ(got.parts.size(), 1u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of random bytes.
  EXPECT_TRUE(got.parts[0].content == content);
  // The body fills 17 reads of 64 KiB, so at most 18 data steps are allowed. A parser that cut its
  // output at each near miss would need more than a thousand.
  EXPECT_LE(got.data_sizes.size(), chunks.size() + 1);
}

}  // namespace
}  // namespace quillmere::upload
