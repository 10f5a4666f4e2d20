// Standard output or standard error of the test process put onto a pipe for
// a while, as a console the server writes to: what arrives is kept, and the
// pipe can be left unread, to fill and stay full, as a paused terminal or a
// reader that went away would leave it. On Windows the standard handle is
// put onto the pipe instead, which the system's console writes take; a
// stream left unread there holds its writer up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillmere::test {

/// One standard stream captured, for as long as the object lives.
class CapturedStream {
 public:
  /// Puts `fd` (1 or 2) onto a pipe that a thread of its own reads, unless
  /// `unread`.
  explicit CapturedStream(int fd, bool unread = false);
  /// Gives `fd` back. When the test has failed, what was captured is shown
  /// on it, since the failure messages of a captured standard output are
  /// among it.
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  /// What has arrived so far.
  std::string text() const;
  /// Waits up to `timeout` until what arrived holds `needle`.
  bool wait_for(std::string_view needle,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  /// Reads the pipe again after it was left unread.
  void resume();
  /// Gives the stream back, as the destructor does, and returns all that
  /// arrived, now complete.
  std::string finish();

 private:
  void drain();

  int fd_;
  // Descriptors, or on Windows handles.
  std::intptr_t saved_ = -1;  ///< the stream as it was
  std::intptr_t write_end_ = -1;
  std::intptr_t read_end_ = -1;
  bool finished_ = false;
  std::atomic<bool> unread_;
  std::atomic<bool> closing_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
  std::thread reader_;
};

/// The lines of what a stream took, each with its line feed; a line cut
/// short at the end fails the test.
std::vector<std::string> whole_lines(const std::string& text);

}  // namespace quillmere::test
