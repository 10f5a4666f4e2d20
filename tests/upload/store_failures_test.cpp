// Storing an upload when the disk fails under it: each row makes one system
// call fail (failing_calls.hpp) and says what the event log and the folder
// must hold afterwards. A part whose data may be lost is never reported
// stored, and a part reported failed leaves the file it would have replaced
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/temp_dir.hpp"
#include "upload/failing_calls.hpp"
#include "upload/store.hpp"
#include "web/part_names.hpp"

namespace quillmere::upload {
namespace {

namespace fs = std::filesystem;
using test::FailingCalls;
using test::read_file;
using test::write_file;

/// A file part as staging leaves it.
struct Part {
  std::string name;
  std::string content;
  bool parked = false;  ///< parked under its staging name, or kept open
};

using Folder = std::map<std::string, std::string>;  // name, content

class StoreFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir);
    events.emplace(logger::EventLog::open_file(log_path.string()), errors);
    site.target_dir = dir.string();
  }

  // Stages `parts`, then stores them with `calls` failing; returns the
  // event log's records, "INFO <message>" or "ERROR <message>".
  std::vector<std::string> store(const std::vector<Part>& parts, FailingCalls calls) {
    StagedParts staged;
    OpenStagedFiles open;
    for (const Part& given : parts) {
      StagedPart& part = staged.emplace_back();
      const web::PartNames names = web::name_part(given.name);
      part.filename = given.name;
      part.staging = names.staging;
      part.destination_at = names.destination_at;
      part.may_store = names.may_store;
      std::error_code ec;
      platform::StagedFile file =
          platform::StagedFile::create(site.target_dir, names.staging_name, ec);
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_FALSE(file.write(given.content));
      if (given.parked) {
        EXPECT_FALSE(file.park());
        part.content = StagedPart::Content::parked;
      } else {
        part.slot = open.put(std::move(file));
        part.content = StagedPart::Content::open;
      }
    }
    {
      test::FailingCallsScope failing(std::move(calls));
      upload(site, UploadRequest{"127.0.0.1"}, staged, open, *events);
      file_system_syncs = test::file_system_syncs();
    }
    std::vector<std::string> records;
    std::istringstream log(read_file(log_path));
    for (std::string line; std::getline(log, line);) {
      const std::size_t level = line.find(" [");
      records.push_back(line.substr(level + 2).replace(line.find("] ") - level - 2, 2, " "));
    }
    return records;
  }

  std::string success(const std::string& name) {
    return "INFO SUCCESS: " + name + " \u2192 " + site.target_dir + "/" + name +
           " (from 127.0.0.1)";
  }
  std::string failure(const std::string& name, const std::string& why) {
    return "ERROR FAIL: " + name + " \u2192 " + site.target_dir + "/" + name +
           " (from 127.0.0.1) (" + why + ": '" + site.target_dir + "/" + name + "')";
  }

  Folder folder() const {
    Folder held;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      held[entry.path().filename().string()] = read_file(entry.path());
    }
    return held;
  }

  test::TempDir temp;
  fs::path dir = temp.path() / "uploads";
  fs::path log_path = temp.path() / "events.log";
  web::Site site;
  logger::ErrorStream errors;
  std::optional<logger::EventLog> events;
  int file_system_syncs = 0;
};

// One file's writeback fails while the others' succeeds. With many parts the
// file system is synced once, and that sync may find nothing: another request
// or program took the error. The file's own part must fail all the same.
TEST_F(StoreFailuresTest, AFileThatLostItsWritebackFailsItsOwnPart) {
  struct Case {
    std::string label;
    std::size_t parts;
    std::size_t lost;  ///< the part whose writeback fails
    bool parked;       ///< every part parked; otherwise the first nine kept open
  };
  const Case cases[] = {
      {"few parts, each synced", 3, 1, false},
      {"many parts, an open one lost", 12, 1, false},
      {"many parts, a parked one lost", 12, 10, false},
      {"many parts, all parked", 12, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::resize_file(log_path, 0);
    write_file(dir / "lost.txt", "old content");
    std::vector<Part> parts;
    std::vector<std::string> expected;
    Folder after = {{"lost.txt", "old content"}};
    for (std::size_t i = 0; i < c.parts; ++i) {
      const bool lost = i == c.lost;
      const std::string name = lost ? "lost.txt" : "f" + std::to_string(i) + ".txt";
      const std::string content = (lost ? "LOST " : "kept ") + std::to_string(i);
      parts.push_back({name, content, c.parked || i >= OpenStagedFiles::slots});
      expected.push_back(lost ? failure(name, "[Errno 5] Input/output error") : success(name));
      if (!lost) after[name] = content;
    }
    FailingCalls calls;
    calls.lost_writeback_prefix = "LOST";
    EXPECT_EQ(store(parts, calls), expected);
    EXPECT_EQ(folder(), after);
    if (c.parts > OpenStagedFiles::slots && file_system_syncs == 0) {
      GTEST_SKIP() << "the temporary folder's file system is synced file by file";
    }
  }
}

// Once the data is synced, the file takes its name by a rename that replaces
// the old file at once. A close that fails must fail the part before that
// rename, or not at all: never report a failure for a file that is in place.
TEST_F(StoreFailuresTest, AFailedCloseNeverReportsAReplacedFileAsFailed) {
  struct Case {
    std::string label;
    std::optional<std::string> old_content;
  };
  const Case cases[] = {{"over an old file", "old content"}, {"a new name", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::resize_file(log_path, 0);
    Folder after;
    if (c.old_content) {
      write_file(dir / "a.txt", *c.old_content);
      after["a.txt"] = *c.old_content;
    }
    FailingCalls calls;
    calls.close_error = EIO;
    EXPECT_EQ(store({{"a.txt", "new content"}}, calls),
              std::vector<std::string>{failure("a.txt", "[Errno 5] Input/output error")});
    EXPECT_EQ(folder(), after);
  }
}

}  // namespace
}  // namespace quillmere::upload
