// A library preloaded into the server under test (LD_PRELOAD) that makes
// chosen calls to the C library fail, as a machine at its limits makes them
// fail: out of threads, descriptors, memory or disk. Every other call passes
// through unchanged. The tests' process helper sets it up from
// Launch::fail_calls (support/server_process.hpp).
//
// FAIL_CALLS holds rules separated by ";", each
//
//   function[~text]@K=ERRNO     the K-th call fails with ERRNO
//   function[~text]@K+=ERRNO    the K-th call and every one after it fail
//   function[~text]@K+=pause:MS those calls are made, each after MS ms
//
// where ERRNO is a name (EIO, EMFILE, ...) and calls are counted from the
// start of the process. With "~text", only calls whose path holds `text` are
// counted (and failed), for the functions that take a path. FAIL_CALLS_LOG,
// when set, names a file that gets one line per failed call ("openat2 1 EIO"),
// so that a test can tell that its failure was injected at all.
//
// To fail another function: add its name to `functions` and a wrapper that
// asks `injected(...)` first, as the ones at the end do. A wrapper must not
// allocate: it may run where memory is short, or inside the allocator.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Function {
  f_pthread_create,
  f_open,
  f_openat,
  f_openat2,  // reached through syscall(SYS_openat2, ...)
  f_sendfile,
  f_fsync,
  f_fdatasync,
  f_sync_file_range,
  f_syncfs,
  f_close,
  f_getrandom,
  f_mmap,
  function_count
};

constexpr const char* functions[function_count] = {
    "pthread_create",  "open",   "openat", "openat2",   "sendfile", "fsync", "fdatasync",
    "sync_file_range", "syncfs", "close",  "getrandom", "mmap"};

struct ErrnoName {
  const char* name;
  int value;
};

constexpr ErrnoName errno_names[] = {
    {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE},   {"ENFILE", ENFILE},
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},   {"EFBIG", EFBIG},
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EINTR", EINTR},     {"EROFS", EROFS},
    {"ENOENT", ENOENT}, {"EINVAL", EINVAL}, {"ENOBUFS", ENOBUFS},
};

constexpr int max_rules = 16;
constexpr std::size_t max_text = 128;

struct Rule {
  Function function;
  char text[max_text];  // empty: every call counts
  long first;           // the first call that fails, counted from 1
  bool onwards;         // every call from `first` on fails, not only that one
  int error;            // 0 for a pause
  long pause_ms;        // how long each chosen call waits before it is made
  std::atomic<long> calls{0};
};

Rule rules[max_rules];
int rule_count = 0;
int log_fd = -1;

int errno_value(const char* name, std::size_t length) {
  for (const ErrnoName& e : errno_names) {
    if (std::strlen(e.name) == length && std::strncmp(e.name, name, length) == 0) return e.value;
  }
  return 0;
}

const char* errno_name(int value) {
  if (value == 0) return "pause";
  for (const ErrnoName& e : errno_names)
    if (e.value == value) return e.name;
  return "E?";
}

[[noreturn]] void bad_rule(const char* rule) {
  std::fprintf(stderr, "fail_calls: cannot read the rule \"%s\" of FAIL_CALLS\n", rule);
  std::_Exit(125);
}

// One rule, "function[~text]@K[+]=ERRNO", from [begin, end).
void read_rule(const char* begin, const char* end) {
  char rule_text[256] = {};
  std::memcpy(rule_text, begin, std::min<std::size_t>(end - begin, sizeof rule_text - 1));
  const char* at = std::strchr(rule_text, '@');
  const char* equals = std::strchr(rule_text, '=');
  if (!at || !equals || equals < at || rule_count == max_rules) bad_rule(rule_text);
  Rule& rule = rules[rule_count];
  const char* tilde = std::strchr(rule_text, '~');
  const char* name_end = tilde && tilde < at ? tilde : at;
  int found = -1;
  for (int f = 0; f < function_count; ++f) {
    const std::size_t length = static_cast<std::size_t>(name_end - rule_text);
    if (std::strlen(functions[f]) == length && std::strncmp(functions[f], rule_text, length) == 0)
      found = f;
  }
  if (found < 0) bad_rule(rule_text);
  rule.function = static_cast<Function>(found);
  if (name_end == tilde) {
    const std::size_t length = std::min<std::size_t>(at - tilde - 1, max_text - 1);
    std::memcpy(rule.text, tilde + 1, length);
  }
  char* number_end = nullptr;
  rule.first = std::strtol(at + 1, &number_end, 10);
  rule.onwards = *number_end == '+';
  if (rule.onwards) ++number_end;
  if (std::strncmp(equals + 1, "pause:", 6) == 0) {
    rule.pause_ms = std::strtol(equals + 7, nullptr, 10);
    if (rule.pause_ms <= 0) bad_rule(rule_text);
  } else {
    rule.error = errno_value(equals + 1, std::strlen(equals + 1));
    if (rule.error == 0) bad_rule(rule_text);
  }
  if (rule.first < 1 || number_end != equals) bad_rule(rule_text);
  ++rule_count;
}

// Read once, before main: the server starts its threads only later.
__attribute__((constructor)) void read_rules() {
  const char* setting = std::getenv("FAIL_CALLS");
  if (setting) {
    for (const char* p = setting; *p;) {
      const char* end = std::strchr(p, ';');
      if (!end) end = p + std::strlen(p);
      if (end > p) read_rule(p, end);
      p = *end ? end + 1 : end;
    }
  }
  if (const char* log = std::getenv("FAIL_CALLS_LOG"))
    log_fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void note(Function function, long call, int error) {
  if (log_fd < 0) return;
  char line[192];
  const int n =
      std::snprintf(line, sizeof line, "%s %ld %s\n", functions[function], call, errno_name(error));
  if (n > 0) (void)!::write(log_fd, line, static_cast<std::size_t>(n));
}

// The errno the call fails with, or 0 when it is to be made (after a pause
// when a rule asks for one).
int injected(Function function, const char* path = nullptr) {
  for (int i = 0; i < rule_count; ++i) {
    Rule& rule = rules[i];
    if (rule.function != function) continue;
    if (rule.text[0] && (!path || !std::strstr(path, rule.text))) continue;
    const long call = rule.calls.fetch_add(1) + 1;
    if (call != rule.first && !(rule.onwards && call > rule.first)) continue;
    note(function, call, rule.error);
    if (rule.error != 0) return rule.error;
    const timespec pause{rule.pause_ms / 1000, (rule.pause_ms % 1000) * 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return 0;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The wrappers. Those of functions that report failure by a return value
// (pthread_create, getrandom's callers) return what the system would.

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  if (int error = injected(f_pthread_create)) return error;
  static auto real =
      next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  return real(thread, attr, start, arg);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (int error = injected(f_open, path)) return errno = error, -1;
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (int error = injected(f_open, path)) return errno = error, -1;
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (int error = injected(f_openat, path)) return errno = error, -1;
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (int error = injected(f_openat, path)) return errno = error, -1;
  static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

// syscall() takes up to six word-sized arguments; reading six is what the C
// library's own syscall() does, whatever the call passed.
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& value : a) value = va_arg(args, long);
  va_end(args);
  if (number == SYS_openat2) {
    if (int error = injected(f_openat2, reinterpret_cast<const char*>(a[1])))
      return errno = error, -1;
  }
  static auto real = next<long (*)(long, ...)>("syscall");
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  if (int error = injected(f_sendfile)) return errno = error, -1;
  static auto real = next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
  return real(out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
  if (int error = injected(f_sendfile)) return errno = error, -1;
  static auto real = next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile64");
  return real(out, in, offset, count);
}

int fsync(int fd) {
  if (int error = injected(f_fsync)) return errno = error, -1;
  static auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (int error = injected(f_fdatasync)) return errno = error, -1;
  static auto real = next<int (*)(int)>("fdatasync");
  return real(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if (int error = injected(f_sync_file_range)) return errno = error, -1;
  static auto real = next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return real(fd, offset, count, flags);
}

int syncfs(int fd) {
  if (int error = injected(f_syncfs)) return errno = error, -1;
  static auto real = next<int (*)(int)>("syncfs");
  return real(fd);
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  if (int error = injected(f_close)) {
    // As Linux does: the descriptor is released whatever close reports.
    real(fd);
    return errno = error, -1;
  }
  return real(fd);
}

ssize_t getrandom(void* buffer, size_t length, unsigned flags) {
  if (int error = injected(f_getrandom)) return errno = error, -1;
  static auto real = next<ssize_t (*)(void*, size_t, unsigned)>("getrandom");
  return real(buffer, length, flags);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (int error = injected(f_mmap)) return errno = error, MAP_FAILED;
  static auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return real(address, length, protection, flags, fd, offset);
}

}  // extern "C"
