// A stop the system ends itself (on Windows, the console window closed) must
// write its last records before the system ends the process.
#include "server/stop_bounds.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace quillmere::server {
namespace {

using std::chrono::milliseconds;

const StopClock::time_point start = StopClock::now();

TEST(StopBounds, AStopAskedForAtTheConsoleWaitsTheWholeGrace) {
  EXPECT_EQ(drain_deadline(start, std::nullopt), start + stop_grace);
}

TEST(StopBounds, AStopTheSystemEndsItselfIsDoneBeforeTheSystemEndsIt) {
  // The console handler sets its deadline shortly before the system's window
  // ends; every step of the stop must end by it, and requests in flight
  // still get a while.
  const StopClock::time_point system_ends = start + platform::system_end_window;
  for (const milliseconds left : {milliseconds(4500), milliseconds(3000), milliseconds(2000)}) {
    SCOPED_TRACE(left.count());
    const StopClock::time_point drained = drain_deadline(start, start + left);
    EXPECT_LE(drained + after_drain, start + left);
    EXPECT_LT(drained + after_drain, system_ends);
  }
  EXPECT_GE(drain_deadline(start, start + milliseconds(4500)), start + milliseconds(2000));
  // A deadline too close for the steps after the wait ends the wait at once.
  EXPECT_EQ(drain_deadline(start, start + milliseconds(500)), start);
  // A deadline later than the grace does not lengthen it.
  EXPECT_EQ(drain_deadline(start, start + std::chrono::minutes(1)), start + stop_grace);
}

}  // namespace
}  // namespace quillmere::server
