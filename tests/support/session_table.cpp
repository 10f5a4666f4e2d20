#include "support/session_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <boost/beast/http/write.hpp>

#include "platform/system_text.hpp"
#include "support/pages.hpp"
#include "support/temp_dir.hpp"
#include "web/path_join.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string text, std::string_view token, std::string_view value) {
  for (std::size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += value.size()) {
    text.replace(at, token.size(), value);
  }
  return text;
}

// Tokens and their values, in the order they are replaced.
using Tokens = std::vector<std::pair<std::string, std::string>>;

// How the bytes of each step are sent.
struct Feed {
  enum Kind { whole, byte_by_byte, split } kind;
  std::size_t at = 0;  ///< where a split falls
};

std::string describe(const Feed& feed) {
  switch (feed.kind) {
    case Feed::whole:
      return "fed whole";
    case Feed::byte_by_byte:
      return "fed byte by byte";
    case Feed::split:
      break;
  }
  return "split at " + std::to_string(feed.at);
}

// Sends `bytes` as `feed` says, the session reading each piece before the next.
void send(SessionClient& client, std::string_view bytes, const Feed& feed) {
  std::vector<std::string_view> pieces;
  if (feed.kind == Feed::whole) {
    pieces.push_back(bytes);
  } else if (feed.kind == Feed::byte_by_byte) {
    for (std::size_t i = 0; i < bytes.size(); ++i) pieces.push_back(bytes.substr(i, 1));
  } else {
    const std::size_t at = std::min(feed.at, bytes.size());
    pieces = {bytes.substr(0, at), bytes.substr(at)};
  }
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    // A server that has answered and closed takes no more; what it answered
    // is still read.
    if (!client.send(piece)) return;
    client.settle();
  }
}

// `text` with its tokens replaced; a folder and a name joined with "/" are
// joined as the server joins them.
std::string fill_in(std::string text, const Tokens& tokens) {
  for (const auto& [token, value] : tokens) text = replace_all(std::move(text), token, value);
  return text;
}

void expect_answer(const Answer& answer, const Expected& expected, const Tokens& tokens) {
  const auto fill = [&](std::string text) { return fill_in(std::move(text), tokens); };
  EXPECT_EQ(answer.result_int(), expected.status) << answer;
  for (const auto& [name, value] : expected.fields) {
    auto field = answer.find(name);
    if (!value) {
      EXPECT_EQ(field, answer.end()) << name << " in\n" << answer.base();
    } else if (field == answer.end()) {
      ADD_FAILURE() << "no " << name << " in\n" << answer.base();
    } else {
      EXPECT_EQ(std::string(field->value()), fill(*value)) << name;
    }
  }
  if (expected.body) {
    EXPECT_EQ(answer.body(), fill(*expected.body));
  }
}

void reset_folder(const fs::path& drop) {
  for (const fs::directory_entry& entry : fs::directory_iterator(drop)) fs::remove_all(entry);
  for (const auto& [name, content] : files_before()) write_file(drop / name, content);
}

void run_feed(InProcessServer& server, const SessionCase& c, const Feed& feed,
              const Tokens& tokens) {
  reset_folder(server.drop());
  const std::size_t log_before = server.log().size();
  {
    std::unique_ptr<SessionClient> client = server.connect();
    for (const Step& step : c.steps) {
      send(*client, step.send, feed);
      for (const Expected& expected : step.answers) {
        expect_answer(client->read_response(expected.to_head), expected, tokens);
      }
    }
    if (c.closes) {
      EXPECT_TRUE(client->read_until_close()) << "left unread: " << client->unread();
    } else {
      // The connection still serves.
      ASSERT_TRUE(client->send(request("GET", "/")));
      Answer next = client->read_response();
      EXPECT_EQ(next.result_int(), 200u);
      EXPECT_EQ(next.body(), index_page(server.target()));
      EXPECT_EQ(client->unread(), "");
    }
    client.reset();
  }
  Files expected_files = c.after.value_or(files_before());
  Files files = snapshot(server.drop());
  EXPECT_EQ(files, expected_files);
  std::vector<std::string> records;
  for (const std::string& record : c.records) {
    // As the event log writes it: in the system's encoding.
    records.push_back(platform::encode_system_text(fill_in(record, tokens)));
  }
  const std::string written = server.log().substr(log_before);
  EXPECT_TRUE(written.empty() || written.ends_with('\n')) << written;
  EXPECT_EQ(records_of(written), records);
}

}  // namespace

const Files& files_before() {
  static const Files files{{"a.txt", "alpha"}};
  return files;
}

void run_session_case(InProcessServer& server, const SessionCase& c) {
  const Tokens tokens{{std::string(drop_token) + "/", web::join_path(server.target(), "")},
                      {drop_token, server.target()},
                      {"{index_length}", std::to_string(index_page(server.target()).size())}};
  std::vector<Feed> feeds{{Feed::whole}};
  if (!c.whole_only) {
    feeds.push_back({Feed::byte_by_byte});
    std::size_t longest = 0;
    for (const Step& step : c.steps) longest = std::max(longest, step.send.size());
    for (std::size_t at = 1; at < longest; at += c.split_every) feeds.push_back({Feed::split, at});
  }
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(describe(feed));
    run_feed(server, c, feed, tokens);
    if (::testing::Test::HasFailure()) return;  // one feed's failures are enough to read
  }
}

Files snapshot(const fs::path& dir) {
  Files files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).generic_string();
    files[name] = entry.is_directory() ? "<folder>" : read_file(entry.path());
  }
  return files;
}

std::vector<std::string> records_of(const std::string& log) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )");
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = std::min(log.find('\n', at), log.size());
    std::string line = log.substr(at, end - at);
#ifdef _WIN32
    if (line.ends_with('\r')) line.pop_back();  // the system's line end
#endif
    std::smatch match;
    if (std::regex_search(line, match, stamp, std::regex_constants::match_continuous)) {
      line = match.suffix();
    }
    records.push_back(line);
    at = end + 1;
  }
  return records;
}

std::string request(std::string_view method, std::string_view target, std::string_view extra) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extra) + "\r\n";
}

std::string stored_line(const std::string& name) {
  return "SUCCESS: " + name + arrow + drop_token + "/" + name + " (from 127.0.0.1)";
}

}  // namespace quillmere::test
