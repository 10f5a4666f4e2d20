// Ctrl+C and Ctrl+Break reach the program as SIGINT and SIGBREAK (the C
// runtime's console handler raises them); each must stop the server.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>

namespace quillmere::platform {
namespace {

int caught_by_stop_set(int raised) {
  boost::asio::io_context io;
  boost::asio::signal_set signals(io);
  for (int signal : stop_signals()) signals.add(signal);
  int caught = 0;
  signals.async_wait([&](const boost::system::error_code& ec, int signal) {
    if (!ec) caught = signal;
  });
  std::raise(raised);
  io.run_for(std::chrono::seconds(5));
  return caught;
}

TEST(StopSignalsWindows, CtrlCAndCtrlBreakBothStop) {
  for (int signal : {SIGINT, SIGBREAK, SIGTERM}) EXPECT_EQ(caught_by_stop_set(signal), signal);
}

}  // namespace
}  // namespace quillmere::platform
