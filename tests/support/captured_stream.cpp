/*
 * Puts a standard stream onto a pipe and collects what is written to it. The constructor swaps the
 * stream and starts a thread in drain(), which appends to text_ under mutex_ and signals changed_;
 * text() and wait_for() read that same text from the test's thread. finish() undoes the swap, lets
 * the thread run to the end of the pipe and joins it, and the destructor calls it too. Splitting
 * captured text into lines stands apart from the class.
 */
#include "support/captured_stream.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <stdexcept>

namespace quillmere::test {
namespace {

// How often the reader looks whether it is to read again or to stop.
constexpr int look_ms = 10;

std::FILE* stream_of(int fd) {
  return fd == 1 ? stdout : stderr;
}

#ifdef _WIN32
DWORD handle_id(int fd) {
  return fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
#endif

}  // namespace

CapturedStream::CapturedStream(int fd, bool unread) : fd_(fd), unread_(unread) {
  // What is still buffered was written before the capture, so it must reach the old stream and not
  // the pipe.
  std::fflush(stream_of(fd));
#ifdef _WIN32
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0))
    throw std::runtime_error("CreatePipe failed");
  saved_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(handle_id(fd)));
  ::SetStdHandle(handle_id(fd), write_end);
  write_end_ = reinterpret_cast<std::intptr_t>(write_end);
  read_end_ = reinterpret_cast<std::intptr_t>(read_end);
#else
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  // The copy keeps the old stream open while dup2 replaces it. Closing ends[1] leaves fd as this
  // process's one write end, so giving fd back later can bring the reader to the end of the pipe.
  saved_ = ::dup(fd);
  ::dup2(ends[1], fd);
  ::close(ends[1]);
  read_end_ = ends[0];
#endif
  // Started last, because drain() uses read_end_ at once.
  reader_ = std::thread([this] { drain(); });
}

CapturedStream::~CapturedStream() {
  finish();
}

std::string CapturedStream::finish() {
  // A second call, such as the destructor's after an explicit finish(), must not close the
  // descriptors or join the thread again.
  if (finished_) return text();
  finished_ = true;
  std::fflush(stream_of(fd_));
  // The write end closes with it: the reader takes what is left, then its end.
#ifdef _WIN32
  ::SetStdHandle(handle_id(fd_), as_handle(saved_));
  ::CloseHandle(as_handle(write_end_));
#else
  ::dup2(static_cast<int>(saved_), fd_);
  ::close(static_cast<int>(saved_));
#endif
  // A reader left in its unread loop would not reach the end, and join() would hang. The read end
  // is closed after the join, since drain() uses it until then.
  unread_ = false;
  closing_ = true;
  reader_.join();
#ifdef _WIN32
  ::CloseHandle(as_handle(read_end_));
#else
  ::close(static_cast<int>(read_end_));
#endif
  // By now the stream is the old one again, so this reaches the real output.
  if (::testing::Test::HasFailure()) {
    const std::string shown = "--- captured from descriptor " + std::to_string(fd_) + ":\n" +
                              text() + "--- end of captured text\n";
    std::fwrite(shown.data(), 1, shown.size(), stream_of(fd_));
    std::fflush(stream_of(fd_));
  }
  return text();
}

void CapturedStream::drain() {
  char buffer[4096];
  for (;;) {
    if (unread_) {
      // Left unread; looked at again only to notice a resume or the end.
      std::this_thread::sleep_for(std::chrono::milliseconds(look_ms));
      continue;
    }
#ifdef _WIN32
    DWORD n = 0;
    // Fails once every write end is closed.
    if (!::ReadFile(as_handle(read_end_), buffer, sizeof buffer, &n, nullptr)) return;
#else
    pollfd ready{static_cast<int>(read_end_), POLLIN, 0};
    if (::poll(&ready, 1, look_ms) <= 0) continue;
    const ssize_t n = ::read(static_cast<int>(read_end_), buffer, sizeof buffer);
    // The end can show up after finish() has given fd back but before closing_ is set; the loop
    // then goes round until it is.
    if (n <= 0) {
      if (closing_) return;  // the end: every write end is closed
      continue;
    }
#endif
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
  // Searches the whole text each time, so a needle split over two reads, or one that came before
  // the call, is found.
  return changed_.wait_for(lock, timeout, [&] { return text_.find(needle) != std::string::npos; });
}

void CapturedStream::resume() {
  unread_ = false;
}

std::vector<std::string> whole_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // "a\nb\n" gives "a\n" and "b\n" and leaves `at` at 4, the size. "a\nb" gives just "a\n" and
  // leaves `at` at 2 of 3, which fails the check below. Empty text gives no lines and passes.
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at + 1));
  }
  EXPECT_EQ(at, text.size()) << "a line cut short at the end";
  return lines;
}

}  // namespace quillmere::test
