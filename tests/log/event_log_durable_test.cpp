// Requests that end together share the event log's syncs: every caller
// returns, and every record is there whole, however the calls interleave.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/temp_dir.hpp"
#include "support/upload_form.hpp"

namespace quillmere::test {
namespace {

TEST(EventLogDurable, ConcurrentRequestsAllReturnWithEveryRecordWhole) {
  constexpr int requests = 8;
  constexpr int records_each = 40;
  TempDir dir;
  const std::string path = (dir.path() / "events.log").string();
  logger::ErrorStream errors;
  logger::EventLog events(logger::EventLog::open_file(path), errors);
  std::vector<std::thread> threads;
  for (int r = 0; r < requests; ++r) {
    threads.emplace_back([&events, r] {
      for (int i = 0; i < records_each; ++i) {
        events.info("SUCCESS: r" + std::to_string(r) + "-" + std::to_string(i));
        if (i % 4 == 3) events.make_durable();  // a request of four parts ends
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  events.make_durable();  // nothing left to sync: returns at once
  const std::vector<std::string> records = log_records(read_file(path));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(requests * records_each));
  for (const std::string& record : records) EXPECT_TRUE(record.starts_with("[INFO] SUCCESS: r"));
}

}  // namespace
}  // namespace quillmere::test
