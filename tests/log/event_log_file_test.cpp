// The event log in a file that is moved or deleted while the server runs, as
// log rotation does: the next record goes to a new file of the log's name,
// never to the vanished one; when that name cannot be made again, the record
// is shown on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::logger {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// Standard error redirected into a file for the life of this object.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const fs::path& file)
      : saved_(::dup(STDERR_FILENO)),
        file_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    ::dup2(file_, STDERR_FILENO);
  }
  ~CapturedStandardError() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

 private:
  int saved_;
  int file_;
};

// The messages of the records in `log`, one line each.
std::string messages(const fs::path& log) {
  std::string text = read_file(log);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t start = text.find("] ", at) + 2;
    out += text.substr(start, end - start) + "|";
    at = end + 1;
  }
  return out;
}

TEST(EventLogFile, AMovedOrDeletedLogIsMadeAgainByItsName) {
  struct Case {
    std::string label;
    void (*take_away)(const fs::path& log);
    std::string left_behind;  ///< what the moved file holds
  };
  const Case cases[] = {
      {"moved", [](const fs::path& log) { fs::rename(log, log.string() + ".1"); }, "first|"},
      {"deleted", [](const fs::path& log) { fs::remove(log); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir temp;
    const fs::path log = temp.path() / "events.log";
    ErrorStream errors;
    EventLog events(EventLog::open_file(log.string()), errors);
    events.info("first");
    c.take_away(log);
    events.info("second");
    events.error("third");
    EXPECT_EQ(messages(log), "second|third|");
    EXPECT_EQ(messages(log.string() + ".1"), c.left_behind);
  }
}

TEST(EventLogFile, ARecordThatFindsNoWayBackToTheNameIsShownOnStandardError) {
  test::TempDir temp;
  const fs::path folder = temp.path() / "logs";
  const fs::path log = folder / "events.log";
  fs::create_directory(folder);
  std::optional<CapturedStandardError> captured(temp.path() / "stderr.txt");
  {
    ErrorStream errors;
    EventLog events(EventLog::open_file(log.string()), errors);
    events.info("first");
    fs::remove_all(folder);
    events.info("second");
    fs::create_directory(folder);
    events.info("third");
    errors.close(std::chrono::seconds(30));
  }
  captured.reset();
  EXPECT_EQ(messages(log), "third|");
  const std::string said = read_file(temp.path() / "stderr.txt");
  const std::string expected = "quillmere: an event log record could not be written ('" +
                               log.string() +
                               "' was moved or deleted and cannot be opened again: No such file "
                               "or directory): ";
  EXPECT_EQ(said.find(expected), 0u) << said;
  EXPECT_TRUE(said.ends_with(" [INFO] second\n")) << said;
}

}  // namespace
}  // namespace quillmere::logger
