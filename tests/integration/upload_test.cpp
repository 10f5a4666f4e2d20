// Uploads over the wire: what is stored, reported and logged, the names that
// land in the folder by each system's rules, 100-continue, and that a
// cut-off upload never damages a file. Bodies of every shape, the refusals
// that store nothing and what follows an upload on its connection are tested
// on the session in process, each request fed in every way
// (tests/http/upload_session_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"
#include "web/staging_name.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* config = "[settings]\nport = 0\ntarget_dir = drop\n";
constexpr const char* log_name = "upload_server.log";
/// Declared size of the part that is cut off; half of it is sent, far more
/// than the server must read before it begins storing the part.
constexpr std::size_t cut_part_size = 64u << 20;
/// Longest file content that a snapshot shows as it is.
constexpr std::size_t shown_content = 200;
/// How often the folder is looked at while the cut-off upload is handled.
constexpr std::chrono::milliseconds look_interval{20};

/// The items of an upload report page, as they stand in the HTML.
std::vector<std::string> report_items(const std::string& page) {
  std::optional<std::vector<std::string>> items = list_page_items(page, "Upload Report");
  if (!items) ADD_FAILURE() << "not an upload report page: " << page.substr(0, 300);
  return items.value_or(std::vector<std::string>{});
}

/// The text that `html` shows: the page escapes these five characters.
std::string shown_text(std::string html) {
  static const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}};
  std::string text;
  for (std::size_t at = 0; at < html.size();) {
    auto it = std::find_if(std::begin(entities), std::end(entities), [&](const auto& e) {
      return html.compare(at, e.first.size(), e.first) == 0;
    });
    text += it == std::end(entities) ? html.substr(at, 1) : it->second;
    at += it == std::end(entities) ? 1 : it->first.size();
  }
  return text;
}

/// A destination written "drop/name" as the server under test shows it.
std::string shown_dest(const std::string& dest) {
  return dest.starts_with("drop/") ? joined("drop", dest.substr(5)) : dest;
}

std::string success(const std::string& name, const std::string& dest) {
  return "SUCCESS: " + name + arrow + shown_dest(dest) + " (from 127.0.0.1)";
}

/// The start of a failure line, up to the opening of its error description.
std::string failure_start(const std::string& name, const std::string& dest) {
  return "FAIL: " + name + arrow + shown_dest(dest) + " (from 127.0.0.1) (";
}

/// The outcome records of the event log, each as "[LEVEL] message", the
/// message as it stands in the log's bytes.
std::vector<std::string> outcome_records(const std::string& log) {
  static const std::regex record_pattern(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (\[(?:INFO|ERROR)\] (?:SUCCESS|FAIL): .*))");
  std::vector<std::string> records;
  for (const std::string& line : log_lines(log)) {
    std::smatch match;
    if (std::regex_match(line, match, record_pattern)) records.push_back(match[1].str());
  }
  return records;
}

/// `records` (UTF-8) as the event log writes them, so that the Windows
/// build's code page and escapes are compared too.
std::vector<std::string> in_log(const std::vector<std::string>& records) {
  std::vector<std::string> out;
  for (const std::string& record : records) out.push_back(log_text(record));
  return out;
}

/// What a snapshot shows of a file: its content, or when long (so that a
/// failing comparison stays readable) its size and a hash.
std::string file_view(const fs::path& file) {
  std::string content = read_file(file);
  if (content.size() <= shown_content) return content;
  return "<" + std::to_string(content.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(content)) + ">";
}

/// Everything below `dir`, hidden entries included, by relative path: what
/// file_view shows of a file, "<folder>" for a folder.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).string();
    entries[name] = entry.is_directory() ? "<folder>" : file_view(entry.path());
  }
  return entries;
}

/// The relative paths of everything below `dir`.
std::set<std::string> entry_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& [name, content] : snapshot(dir)) names.insert(name);
  return names;
}

/// The mode a plain create gives a new file: 0666 less the umask, which the
/// server inherits from the tests.
fs::perms plain_create_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<fs::perms>(0666 & ~mask);
}

class UploadTest : public ::testing::Test {
 protected:
  fs::path drop() const { return server_.dir() / "drop"; }
  std::string log() const { return read_file(server_.dir() / log_name); }
  Response post(const std::vector<FormPart>& parts) {
    return exchange(server_.port(), form_post(parts));
  }

  ServerProcess server_{config};
};

TEST_F(UploadTest, TwoFilesAreStoredReportedAndLoggedInOrder) {
  Response r = post({file_part("a.txt", "alpha"), file_part("b.txt", "bravo")});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body,
            upload_report_page({success("a.txt", "drop/a.txt"), success("b.txt", "drop/b.txt")}));
  EXPECT_EQ(outcome_records(log()), in_log({"[INFO] " + success("a.txt", "drop/a.txt"),
                                            "[INFO] " + success("b.txt", "drop/b.txt")}));
  EXPECT_EQ(snapshot(drop()),
            (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"b.txt", "bravo"}}));
  // A staged file's private mode must not stick to the stored one.
  EXPECT_EQ(fs::status(drop() / "a.txt").permissions(), plain_create_mode());
}

TEST_F(UploadTest, NamesWithoutAFileToStoreFailAndWriteNothing) {
  struct Case {
    const char* name;
    const char* dest;
  };
  write_file(drop() / "keep.txt", "kept");
  const std::map<std::string, std::string> before = snapshot(server_.dir());
  for (const Case& c : {Case{"..", "drop/.."}, Case{".", "drop/."}, Case{"docs/", "drop/"},
                        Case{"x\\..", "drop/.."}}) {
    SCOPED_TRACE(c.name);
    std::size_t records_before = outcome_records(log()).size();
    Response r = post({file_part(c.name, "must not land anywhere")});
    EXPECT_EQ(r.status, 200);
    std::vector<std::string> items = report_items(r.body);
    ASSERT_EQ(items.size(), 1u) << r.body;
    EXPECT_TRUE(items[0].starts_with(failure_start(c.name, c.dest)) && items[0].ends_with(")"))
        << items[0];
    std::vector<std::string> records = outcome_records(log());
    ASSERT_EQ(records.size(), records_before + 1) << log();
    EXPECT_EQ(records.back(), log_text("[ERROR] " + shown_text(items[0])));
    std::map<std::string, std::string> after = snapshot(server_.dir());
    after[log_name] = before.at(log_name);
    EXPECT_EQ(after, before);
  }
}

TEST_F(UploadTest, NameWithANulByteFailsOnlyItsPart) {
  const std::string name("a\0b.txt", 7);
  Response r = post({file_part(name, "nul"), file_part("ok.txt", "fine")});
  EXPECT_EQ(r.status, 200);
  std::vector<std::string> items = report_items(r.body);
  ASSERT_EQ(items.size(), 2u) << r.body;
  EXPECT_EQ(shown_text(items[0]),
            failure_start(name, "drop/" + name) + "Invalid file name: it holds a NUL byte)");
  EXPECT_EQ(items[1], success("ok.txt", "drop/ok.txt"));
  EXPECT_EQ(entry_names(drop()), (std::set<std::string>{"ok.txt"}));
}

TEST_F(UploadTest, PageEscapesTheNameAndTheLogKeepsIt) {
  // "<" and ">" are no part of a Windows file name; the apostrophe is escaped too.
  const std::string name = windows_target() ? "R&D 'v2'.txt" : "R&D <v2>.txt";
  const std::string html =
      windows_target() ? "R&amp;D &#x27;v2&#x27;.txt" : "R&amp;D &lt;v2&gt;.txt";
  Response r = post({file_part(name, "x")});
  EXPECT_EQ(r.body, upload_report_page({"SUCCESS: " + html + std::string(arrow) +
                                        joined("drop", html) + " (from 127.0.0.1)"}));
  EXPECT_EQ(outcome_records(log()), in_log({"[INFO] " + success(name, "drop/" + name)}));
  EXPECT_EQ(read_file(drop() / name), "x");
}

TEST_F(UploadTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  std::string body = form_body({file_part("a.txt", "alpha")});
  Connection connection(server_.port());
  connection.send(form_head(body.size(), "Expect: 100-continue\r\n"));
  Response interim = connection.read_response();
  EXPECT_EQ(interim.version + " " + std::to_string(interim.status) + " " + interim.reason,
            "HTTP/1.1 100 Continue");
  connection.send(body);
  Response r = connection.read_response();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, upload_report_page({success("a.txt", "drop/a.txt")}));
  EXPECT_EQ(read_file(drop() / "a.txt"), "alpha");
}

TEST_F(UploadTest, ClientGoneHalfWayLeavesTheExistingFileAndNoNewEntry) {
  write_file(drop() / "a.txt", "precious");
  const std::map<std::string, std::string> before = snapshot(drop());
  std::string whole = form_body({file_part("a.txt", "")});
  std::string head = whole.substr(0, whole.find("\r\n\r\n") + 4);
  {
    Connection connection(server_.port());
    connection.send(form_head(whole.size() + cut_part_size) + head);
    connection.send(std::string(cut_part_size / 2, 'z'));
  }
  // The access line shows that the server is done with the request; until
  // then, and after, the folder must look as it did. (Windows has no unnamed
  // files: there the part waits under a staging name until then.)
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + exit_timeout;
  for (int look = 0; !answered; ++look) {
    answered = server_.wait_for_stdout("\"POST /upload HTTP/1.1\"", look_interval);
    std::map<std::string, std::string> now = snapshot(drop());
    if (windows_target() && !answered) {
      std::erase_if(now, [](const auto& entry) { return web::is_staging_name(entry.first); });
    }
    ASSERT_EQ(now, before) << "after " << look << " looks";
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "no access line for the cut-off upload:\n"
        << server_.stdout_text();
  }
  EXPECT_EQ(snapshot(drop()), before);
  EXPECT_TRUE(outcome_records(log()).empty()) << log();
}

// Records are synced before each answer; an event log that is no file on a
// disk (here the null device) has nothing to sync, and no answer waits for
// it or says it failed.
TEST(UploadLogTest, AnEventLogThatIsNoFileNeedsNoSync) {
  QUILLMERE_LINUX_ONLY("the null device as the event log");
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\nlog_file = /dev/null\n");
  Response r = exchange(server.port(), form_post({file_part("a.txt", "alpha")}));
  EXPECT_NE(r.body.find("SUCCESS: a.txt "), std::string::npos) << r.body;
  EXPECT_TRUE(is_success(server.stop()));
  EXPECT_EQ(server.stderr_text().find("could not be synced"), std::string::npos)
      << server.stderr_text();
}

}  // namespace
}  // namespace quillmere::test
