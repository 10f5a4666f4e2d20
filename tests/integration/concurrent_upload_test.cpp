// Uploads at once, run under ThreadSanitizer too: uploads of one name race
// and one whole content wins, a form of thousands of files holds only a few
// descriptors while other requests are served, forms of many parts at
// once take turns and are all stored, and uploads that stall hold up no
// other.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* config = "[settings]\nport = 0\ntarget_dir = drop\n";
/// How many uploads of one name run at once.
constexpr int concurrent_uploads = 8;
/// Content size of each concurrent upload.
constexpr std::size_t concurrent_size = 1u << 20;
/// Slices in which the concurrent uploads are sent: each is a chance for
/// stores that are not atomic to mix the contents.
constexpr std::size_t lock_steps = 8;
/// The open-file limit of the server in the descriptor test: far fewer than
/// the files of its upload.
constexpr unsigned low_file_limit = 256;
/// Files in the upload that the low limit must not fail, and their size: the
/// server stages what it has read once it holds a few MiB, so most of these
/// are staged, and waiting, while the body is still open.
constexpr int many_files = 2000;
constexpr std::size_t many_file_bytes = 2u << 10;
/// Uploads that stall at once: more than the server has body buffers on any
/// machine (192 at most), by so many that the other upload, sent last, is
/// sure to find the buffers taken if stalled uploads hold them.
constexpr int stalled_uploads = 400;
/// Files in each of the forms sent at once: more than an ordinary form's
/// share of the parts budget, so that each needs a turn.
constexpr int turn_files = 1500;

std::string success(const std::string& name) {
  return "SUCCESS: " + name + arrow + joined("drop", name) + " (from 127.0.0.1)";
}

/// How many records of the event log are an outcome (SUCCESS or FAIL).
std::size_t outcome_count(const std::string& log) {
  static const std::regex outcome(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(?:INFO|ERROR)\] (?:SUCCESS|FAIL): .*)");
  std::size_t count = 0;
  for (const std::string& line : log_lines(log)) count += std::regex_match(line, outcome);
  return count;
}

/// The names of the entries of `dir`, hidden ones included.
std::set<std::string> entry_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class UploadRaceTest : public ::testing::Test {
 protected:
  fs::path drop() const { return server_.dir() / "drop"; }
  std::string log() const { return read_file(server_.dir() / "upload_server.log"); }

  ServerProcess server_{config};
};

/// Sends `request` in lock_steps slices, waiting at `step` after each, then
/// reads the answer into `response`; a failure goes to `error` instead. All
/// requests must be of one size, so that every client takes as many steps. It
/// keeps arriving at `step` after a failure so that the others do not wait
/// forever.
void upload_in_lock_step(std::uint16_t port, const std::string& request, std::barrier<>& step,
                         Response& response, std::string& error) {
  std::optional<Connection> connection;
  std::size_t slice = request.size() / lock_steps + 1;
  for (std::size_t at = 0; at < request.size(); at += slice) {
    try {
      if (!connection) connection.emplace(port);
      if (error.empty()) connection->send(std::string_view(request).substr(at, slice));
    } catch (const std::exception& e) {
      error = e.what();
    }
    step.arrive_and_wait();
  }
  try {
    if (error.empty()) response = connection->read_response();
  } catch (const std::exception& e) {
    error = e.what();
  }
}

TEST_F(UploadRaceTest, ConcurrentUploadsOfOneNameEndWithOneWholeContent) {
  // The clients send their bodies slice by slice in lock step, so that all
  // parts are being stored at the same time.
  std::barrier step(concurrent_uploads);
  std::vector<Response> responses(concurrent_uploads);
  std::vector<std::string> errors(concurrent_uploads);
  std::vector<std::thread> clients;
  for (int i = 0; i < concurrent_uploads; ++i) {
    clients.emplace_back([&, i] {
      std::string request =
          form_post({file_part("same.txt", std::string(concurrent_size, char('A' + i)))});
      upload_in_lock_step(server_.port(), request, step, responses[i], errors[i]);
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < concurrent_uploads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(responses[i].body, upload_report_page({success("same.txt")}));
  }
  EXPECT_EQ(entry_names(drop()), std::set<std::string>{"same.txt"});
  std::string stored = read_file(drop() / "same.txt");
  ASSERT_EQ(stored.size(), concurrent_size);
  EXPECT_TRUE(stored.front() >= 'A' && stored.front() < 'A' + concurrent_uploads);
  EXPECT_EQ(stored.find_first_not_of(stored.front()), std::string::npos) << "contents mixed";
  EXPECT_EQ(outcome_count(log()), std::size_t(concurrent_uploads)) << log();
}

TEST(ManyPartsTest, ThousandsOfFilesNeedOnlyAFewDescriptors) {
  Launch launch;
  launch.config_ini = config;
  launch.open_file_limit = low_file_limit;
  ServerProcess server(std::move(launch));

  std::string body;
  std::vector<std::string> lines;
  for (int i = 0; i < many_files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    body += part_text(
        untyped_file_part(name, "content of " + name + std::string(many_file_bytes, '.')));
    lines.push_back(success(name));
  }
  Connection upload(server.port());
  upload.send(form_head(body.size() + closing_delimiter().size()) + body);
  // While every part waits for the end of the body, others are still served.
  Response index = get(server.port(), "/");
  EXPECT_EQ(index.status, 200);
  upload.send(closing_delimiter());
  Response r = upload.read_response();
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == upload_report_page(lines)) << r.body.substr(0, 2000);
  std::size_t stored = 0;
  for (int i = 0; i < many_files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    stored += read_file(server.dir() / "drop" / name) ==
              "content of " + name + std::string(many_file_bytes, '.');
  }
  EXPECT_EQ(stored, std::size_t(many_files));
}

/// One upload's request cut where it falls silent: what it sends first, and
/// the rest.
struct CutRequest {
  std::string first;
  std::string rest;
};

/// A body of known length, cut a few bytes into its file.
CutRequest cut_sized(const std::string& body) {
  const std::size_t cut = body.find("content of") + 4;
  return {form_head(body.size()) + body.substr(0, cut), body.substr(cut)};
}

/// A chunked body whose first chunk ends a few bytes into its file, cut
/// inside the size line of the second.
CutRequest cut_chunked(const std::string& body) {
  const std::size_t cut = body.find("content of") + 4;
  const auto hex = [](std::size_t n) {
    std::ostringstream out;
    out << std::hex << n;
    return out.str();
  };
  const std::string head =
      request_text("POST", "/upload",
                   "Content-Type: " + form_content_type() + "\r\nTransfer-Encoding: chunked\r\n");
  const std::string second_size = hex(body.size() - cut);
  return {head + hex(cut) + "\r\n" + body.substr(0, cut) + "\r\n" + second_size.substr(0, 1),
          second_size.substr(1) + "\r\n" + body.substr(cut) + "\r\n0\r\n\r\n"};
}

struct StallCase {
  const char* name;
  CutRequest (*cut)(const std::string& body);
};

void PrintTo(const StallCase& c, std::ostream* out) {
  *out << c.name;
}

class StalledUploadsTest : public ::testing::TestWithParam<StallCase> {};

// Uploads that send their head and a few bytes and then fall silent, more of
// them than there are body buffers, leave the server free for another upload
// while they stay connected; each of them is still stored whole once it
// sends the rest.
TEST_P(StalledUploadsTest, MoreOfThemThanBodyBuffersHoldUpNoOther) {
  ServerProcess server(config);
  std::vector<std::unique_ptr<Connection>> stalled;
  std::vector<std::string> rests;
  for (int i = 0; i < stalled_uploads; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    CutRequest request = GetParam().cut(form_body({file_part(name, "content of " + name)}));
    stalled.push_back(std::make_unique<Connection>(server.port()));
    stalled.back()->send(request.first);
    rests.push_back(std::move(request.rest));
  }

  Response other = exchange(server.port(), form_post({file_part("other.txt", "x")}));
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, upload_report_page({success("other.txt")}));
  int given_up = 0;
  for (const auto& connection : stalled) given_up += connection->has_input();
  EXPECT_EQ(given_up, 0) << "stalled uploads were answered or dropped before the other one";

  for (int i = 0; i < stalled_uploads; ++i) stalled[i]->send(rests[i]);
  for (int i = 0; i < stalled_uploads; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "s" + std::to_string(i) + ".txt";
    EXPECT_EQ(stalled[i]->read_response().body, upload_report_page({success(name)}));
    EXPECT_EQ(read_file(server.dir() / "drop" / name), "content of " + name);
  }
}

INSTANTIATE_TEST_SUITE_P(Upload, StalledUploadsTest,
                         ::testing::Values(StallCase{"sized", cut_sized},
                                           StallCase{"chunked", cut_chunked}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two forms of many parts at once: one holds the turn while its body is
// still open, the other waits for it, its body unread, while an ordinary
// upload is answered; once the first ends, both are stored whole.
TEST(ManyPartsTest, FormsOfManyPartsAtOnceTakeTurnsAndAreAllStored) {
  ServerProcess server(config);
  struct Form {
    std::string body;
    std::vector<std::string> lines;
  };
  const auto form_of = [](const std::string& tag) {
    Form form;
    for (int i = 0; i < turn_files; ++i) {
      const std::string name = tag + std::to_string(i);
      form.body += part_text(untyped_file_part(name, name + std::string(many_file_bytes, '.')));
      form.lines.push_back(success(name));
    }
    return form;
  };
  const Form first = form_of("a"), second = form_of("b");
  Connection first_upload(server.port());
  first_upload.send(form_head(first.body.size() + closing_delimiter().size()) + first.body);
  // Sent whole, and answered once it has had its turn.
  Response second_answer;
  std::string second_error;
  std::thread second_client([&] {
    try {
      Connection upload(server.port());
      upload.send(form_head(second.body.size() + closing_delimiter().size()) + second.body +
                  closing_delimiter());
      second_answer = upload.read_response();
    } catch (const std::exception& e) {
      second_error = e.what();
    }
  });
  Connection ordinary(server.port());
  const std::string ordinary_body =
      part_text(untyped_file_part("c.txt", "c")) + closing_delimiter();
  ordinary.send(form_head(ordinary_body.size()) + ordinary_body);
  const Response ordinary_answer = ordinary.read_response();
  first_upload.send(closing_delimiter());
  const Response first_answer = first_upload.read_response();
  second_client.join();

  EXPECT_EQ(ordinary_answer.body, upload_report_page({success("c.txt")}));
  EXPECT_EQ(first_answer.status, 200);
  EXPECT_TRUE(first_answer.body == upload_report_page(first.lines))
      << first_answer.body.substr(0, 2000);
  ASSERT_EQ(second_error, "");
  EXPECT_EQ(second_answer.status, 200);
  EXPECT_TRUE(second_answer.body == upload_report_page(second.lines))
      << second_answer.body.substr(0, 2000);
  EXPECT_EQ(entry_names(server.dir() / "drop").size(), 2 * turn_files + 1u);
  EXPECT_EQ(read_file(server.dir() / "drop" / "b0"), "b0" + std::string(many_file_bytes, '.'));
}

}  // namespace
}  // namespace quillmere::test
