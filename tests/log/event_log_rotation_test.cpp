// The event log moved away again and again while requests write and sync
// their records, as log rotation does under load: every record lands whole
// in one of the files, none is lost, and every caller returns.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/temp_dir.hpp"
#include "support/upload_form.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

TEST(EventLogRotation, RecordsWrittenWhileTheLogIsMovedAllLandWhole) {
  constexpr int requests = 6;
  constexpr int records_each = 60;
  constexpr int moves = 10;
  TempDir dir;
  const fs::path log = dir.path() / "events.log";
  logger::ErrorStream errors;
  logger::EventLog events(logger::EventLog::open_file(log.string()), errors);
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < requests; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < records_each; ++i) {
        events.info("SUCCESS: r" + std::to_string(r) + "-" + std::to_string(i));
        ++written;
        if (i % 3 == 2) events.make_durable();
      }
    });
  }
  // Each move waits for a record written since the one before, so that
  // every file gets some.
  for (int m = 0; m < moves; ++m) {
    const int before = written.load();
    while (written.load() == before && before < requests * records_each) std::this_thread::yield();
    std::error_code ec;
    fs::rename(log, log.string() + "." + std::to_string(m), ec);
  }
  for (std::thread& thread : threads) thread.join();

  std::size_t records = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    for (const std::string& record : log_records(read_file(entry.path()))) {
      EXPECT_TRUE(record.starts_with("[INFO] SUCCESS: r")) << record;
      ++records;
    }
  }
  EXPECT_EQ(records, static_cast<std::size_t>(requests * records_each));
}

}  // namespace
}  // namespace quillmere::test
