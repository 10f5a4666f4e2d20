#include "support/captured_stream.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace quillmere::test {
namespace {

// How often the reader looks whether it is to read again or to stop.
constexpr int look_ms = 10;

}  // namespace

CapturedStream::CapturedStream(int fd, bool unread) : fd_(fd), unread_(unread) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  std::fflush(fd == 1 ? stdout : stderr);
  saved_ = ::dup(fd);
  ::dup2(ends[1], fd);
  ::close(ends[1]);
  read_end_ = ends[0];
  reader_ = std::thread([this] { drain(); });
}

CapturedStream::~CapturedStream() {
  finish();
}

std::string CapturedStream::finish() {
  if (finished_) return text();
  finished_ = true;
  std::fflush(fd_ == 1 ? stdout : stderr);
  // The write end closes with it: the reader takes what is left, then its end.
  ::dup2(saved_, fd_);
  ::close(saved_);
  unread_ = false;
  closing_ = true;
  reader_.join();
  ::close(read_end_);
  if (::testing::Test::HasFailure()) {
    const std::string shown = "--- captured from descriptor " + std::to_string(fd_) + ":\n" +
                              text_ + "--- end of captured text\n";
    if (::write(fd_, shown.data(), shown.size()) < 0) {
      // Nothing more can be shown.
    }
  }
  return text();
}

void CapturedStream::drain() {
  char buffer[4096];
  for (;;) {
    if (unread_) {
      // Left unread; looked at again only to notice a resume or the end.
      pollfd none{-1, 0, 0};
      ::poll(&none, 1, look_ms);
      continue;
    }
    pollfd ready{read_end_, POLLIN, 0};
    if (::poll(&ready, 1, look_ms) <= 0) {
      continue;
    }
    const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
    if (n <= 0) {
      if (closing_) return;  // the end: every write end is closed
      continue;
    }
    std::lock_guard lock(mutex_);
    text_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
}

std::string CapturedStream::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

bool CapturedStream::wait_for(std::string_view needle, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return text_.find(needle) != std::string::npos; });
}

void CapturedStream::resume() {
  unread_ = false;
}

}  // namespace quillmere::test
