// Linked into a build made with -finstrument-functions: records every entry
// and exit of an instrumented function (its address, its call site, the
// thread and a monotonic time) into the file named by QUILLMERE_TRACE. The
// records go to a shared mapping of that file, so they survive however the
// process ends. Compiled without instrumentation itself (see count.sh).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

struct Record {
  std::uint64_t ns;
  std::uint64_t thread;  ///< with exit_bit set for an exit
  std::uint64_t function;
  std::uint64_t call_site;
};

constexpr std::uint64_t exit_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t capacity = (std::uint64_t{1} << 30) / sizeof(Record);

Record* records = nullptr;
std::atomic<std::uint64_t> next{0};
std::atomic<int> state{0};  // 0 not yet opened, 1 opening, 2 open, 3 off

__attribute__((no_instrument_function)) bool open_trace() {
  int expected = 0;
  if (state.compare_exchange_strong(expected, 1)) {
    const char* path = std::getenv("QUILLMERE_TRACE");
    int fd = path ? ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0644) : -1;
    void* map = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, capacity * sizeof(Record)) == 0) {
      map = ::mmap(nullptr, capacity * sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (map != MAP_FAILED) records = static_cast<Record*>(map);
    state.store(map != MAP_FAILED ? 2 : 3);
  }
  while (state.load() == 1) {
  }
  return state.load() == 2;
}

__attribute__((no_instrument_function)) void record(void* function, void* call_site,
                                                    std::uint64_t exit) {
  if (state.load(std::memory_order_relaxed) != 2 && !open_trace()) return;
  const std::uint64_t at = next.fetch_add(1, std::memory_order_relaxed);
  if (at >= capacity) return;
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  thread_local const std::uint64_t thread = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  records[at] = {static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                     static_cast<std::uint64_t>(now.tv_nsec),
                 thread | exit, reinterpret_cast<std::uint64_t>(function),
                 reinterpret_cast<std::uint64_t>(call_site)};
}

}  // namespace

extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* function,
                                                                                 void* call_site) {
  record(function, call_site, 0);
}

extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_exit(void* function,
                                                                                void* call_site) {
  record(function, call_site, exit_bit);
}
