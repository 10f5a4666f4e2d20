/*
 * Defines several C library calls in the test program itself, so that chosen ones fail on request
 * while the others go on to the next definition, found with dlsym. A FailingCallsScope sets the
 * wishes of its own thread, and each wrapper reads those of the thread it runs on. Failures of
 * getrandom are armed apart from that, for the whole process, and the end of a scope does not
 * disarm them.
 */
#include "upload/failing_calls.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

namespace quillmere::test {
namespace {

// Being per thread, a wish does not reach calls made on a worker thread.
thread_local FailingCalls asked;
thread_local int syncfs_calls = 0;
std::atomic<int> random_calls_to_failure{0};  ///< 0: none fails
std::atomic<int> random_error{0};

// RTLD_NEXT skips the definitions here; a plain call by name would lead a wrapper back into
// itself. Call must match the function's real signature, as the cast checks nothing.
template <typename Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

bool is_regular_file(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether `fd` is a file whose writeback was asked to fail: its content is
// read through a descriptor of its own, which an unnamed file has too.
bool lost_writeback(int fd) {
  const std::string& prefix = asked.lost_writeback_prefix;
  if (prefix.empty() || !is_regular_file(fd)) return false;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0) return false;
  std::string head(prefix.size(), '\0');
  const ssize_t n = ::pread(own, head.data(), head.size(), 0);
  // The close defined below could report close_error for this descriptor and change errno, so the
  // real one is called.
  real<int (*)(int)>("close")(own);
  // A file shorter than the prefix gives a short read and does not match.
  return n == static_cast<ssize_t>(prefix.size()) && head == prefix;
}

int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

FailingCalls& failing_calls() {
  return asked;
}

int file_system_syncs() {
  return syncfs_calls;
}

void fail_random_call(int nth, int error) {
  // Set before the count, so that a thread that sees the new count also finds its error.
  random_error = error;
  random_calls_to_failure = nth;
}

FailingCallsScope::FailingCallsScope(FailingCalls calls) {
  asked = std::move(calls);
  syncfs_calls = 0;
}

FailingCallsScope::~FailingCallsScope() {
  // Clears the wishes rather than restoring earlier ones, so an inner scope's end also ends those
  // of an outer scope on the same thread.
  asked = {};
}

}  // namespace quillmere::test

using quillmere::test::failing_calls;

extern "C" int fdatasync(int fd) {
  static const auto call = quillmere::test::real<int (*)(int)>("fdatasync");
  if (quillmere::test::lost_writeback(fd)) return quillmere::test::fail(EIO);
  return call(fd);
}

extern "C" int fsync(int fd) {
  static const auto call = quillmere::test::real<int (*)(int)>("fsync");
  if (quillmere::test::lost_writeback(fd)) return quillmere::test::fail(EIO);
  return call(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
  using Call = int (*)(int, off64_t, off64_t, unsigned int);
  static const auto call = quillmere::test::real<Call>("sync_file_range");
  // Without a wait flag the call only starts writeback and has no outcome to report, so it goes
  // through.
  const bool waits = (flags & (SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WAIT_AFTER)) != 0;
  if (waits && quillmere::test::lost_writeback(fd)) return quillmere::test::fail(EIO);
  return call(fd, offset, nbytes, flags);
}

extern "C" int syncfs(int fd) {
  static const auto call = quillmere::test::real<int (*)(int)>("syncfs");
  // Counted per thread, and from zero again with each new scope.
  ++quillmere::test::syncfs_calls;
  return call(fd);
}

extern "C" int close(int fd) {
  static const auto call = quillmere::test::real<int (*)(int)>("close");
  const int error = failing_calls().close_error;
  // Sockets, pipes and other descriptors close as usual even while an error is asked for.
  if (error == 0 || !quillmere::test::is_regular_file(fd)) return call(fd);
  call(fd);  // Linux releases the descriptor whatever close reports
  return quillmere::test::fail(error);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  using Call = void* (*)(void*, size_t, int, int, int, off_t);
  static const auto call = quillmere::test::real<Call>("mmap");
  const int error = failing_calls().map_error;
  // Only anonymous mappings are refused; mappings of files still work.
  if (error != 0 && (flags & MAP_ANONYMOUS) != 0) {
    errno = error;
    return MAP_FAILED;
  }
  return call(address, length, protection, flags, fd, offset);
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  using Call = ssize_t (*)(void*, size_t, unsigned int);
  static const auto call = quillmere::test::real<Call>("getrandom");
  int left = quillmere::test::random_calls_to_failure.load();
  // Each call takes one number: armed with 3, calls see 3, 2 and 1, and the third fails. A failed
  // exchange reloads left, so two threads cannot take the same number, and the count stops at 0.
  while (left > 0 &&
         !quillmere::test::random_calls_to_failure.compare_exchange_weak(left, left - 1)) {
  }
  // Here left is the count before this call's decrement, so 1 marks the call that was chosen.
  if (left == 1) return quillmere::test::fail(quillmere::test::random_error);
  return call(buffer, length, flags);
}
