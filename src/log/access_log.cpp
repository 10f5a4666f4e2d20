// The access log never holds up serving. Each serving thread appends its
// lines to a buffer of its own (a lock nobody else takes but the writer); one
// writer thread gathers the buffers every few milliseconds, or sooner when one
// fills, and writes them out. When standard output takes nothing (a paused
// terminal, a pipe nobody reads) the buffers fill and further lines are
// dropped and counted; the count is written once output moves again.
#include "log/access_log.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.hpp"

namespace quillmere::logger {
namespace {

// Lines wait in their thread's buffer at most about this long.
constexpr auto flush_interval = std::chrono::milliseconds(20);
// A buffer this full is written at once, not at the next interval.
constexpr std::size_t flush_bytes = 32 * 1024;
// A thread's buffer grows no larger while output is stuck; lines beyond it are dropped.
constexpr std::size_t buffer_limit_bytes = 256 * 1024;
// The writer looks up this often while it waits on output, to notice a stop.
constexpr auto output_wait = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// One serving thread's lines.
struct Shard {
  explicit Shard(std::thread::id owner) : owner(owner) {}
  const std::thread::id owner;
  std::mutex mutex;
  std::string lines;
  std::uint64_t dropped = 0;
  bool announced_full = false;
};

}  // namespace

class AccessLog::Writer {
 public:
  Writer() : serial_(++serials), thread_([this] { run_through_memory_failures(); }) {}
  /// Whether close() left the thread stuck in a write, detached.
  bool stuck() const { return stuck_; }
  void add(std::string_view line);
  void close(std::string_view last_line, std::chrono::milliseconds bound);

 private:
  Shard& own_shard();
  void wake(bool urgent);
  void run();
  // Memory that runs out while a batch is gathered costs that batch's lines,
  // never the writer.
  void run_through_memory_failures() {
    for (;;) {
      try {
        run();
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  std::string collect();
  void write_out(std::string_view batch);
  bool past_deadline();

  std::mutex mutex_;  // guards everything below but the thread
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Shard>> shards_;
  bool pending_ = false;  // some shard holds lines
  bool urgent_ = false;   // some shard is past flush_bytes
  bool closing_ = false;
  bool closed_ = false;
  Clock::time_point deadline_;
  std::string last_line_;
  bool stuck_ = false;
  // Tells this writer apart from any other, for the serving threads' own
  // shards; never reused, unlike an address.
  static inline std::atomic<std::uint64_t> serials{0};
  const std::uint64_t serial_;
  std::thread thread_;  // last: starts once the rest is made
};

Shard& AccessLog::Writer::own_shard() {
  // Each thread keeps its shard of the writer it last wrote to at hand.
  thread_local std::uint64_t cached_serial = 0;
  thread_local Shard* cached = nullptr;
  if (cached_serial != serial_) {
    std::lock_guard lock(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    auto mine =
        std::find_if(shards_.begin(), shards_.end(),
                     [me](const std::unique_ptr<Shard>& shard) { return shard->owner == me; });
    cached = mine != shards_.end() ? mine->get()
                                   : shards_.emplace_back(std::make_unique<Shard>(me)).get();
    cached_serial = serial_;
  }
  return *cached;
}

void AccessLog::Writer::add(std::string_view line) {
  Shard& shard = own_shard();
  bool first = false;
  bool full = false;
  {
    std::lock_guard lock(shard.mutex);
    if (shard.lines.size() + line.size() > buffer_limit_bytes) {
      ++shard.dropped;
      return;
    }
    first = shard.lines.empty();
    shard.lines += line;
    full = !shard.announced_full && shard.lines.size() >= flush_bytes;
    if (full) shard.announced_full = true;
  }
  if (first || full) wake(full);
}

void AccessLog::Writer::wake(bool urgent) {
  std::lock_guard lock(mutex_);
  pending_ = true;
  urgent_ = urgent_ || urgent;
  changed_.notify_all();
}

// Takes every shard's lines, followed by a note of what was dropped.
std::string AccessLog::Writer::collect() {
  std::vector<Shard*> shards;
  {
    std::lock_guard lock(mutex_);
    for (const auto& shard : shards_) shards.push_back(shard.get());
  }
  std::string batch;
  std::uint64_t dropped = 0;
  for (Shard* shard : shards) {
    std::lock_guard lock(shard->mutex);
    batch += shard->lines;
    shard->lines.clear();
    shard->announced_full = false;
    dropped += std::exchange(shard->dropped, 0);
  }
  if (dropped > 0) {
    batch += "quillmere: " + std::to_string(dropped) +
             " access lines dropped while standard output took nothing\n";
  }
  return batch;
}

bool AccessLog::Writer::past_deadline() {
  std::lock_guard lock(mutex_);
  return closing_ && Clock::now() >= deadline_;
}

// Writes the batch in pieces that end at a line end where they can, so that
// a write given up at a stop leaves no line cut.
void AccessLog::Writer::write_out(std::string_view batch) {
  while (!batch.empty() && !past_deadline()) {
    std::string_view piece = batch.substr(0, platform::console_write_bytes);
    if (piece.size() < batch.size()) {
      std::size_t end = piece.rfind('\n');
      if (end != std::string_view::npos) piece = piece.substr(0, end + 1);
    }
    std::error_code ec;
    std::size_t n = platform::write_console_some(piece, output_wait, ec);
    if (ec) return;  // standard output is gone: nothing more can be shown
    batch.remove_prefix(n);
  }
}

void AccessLog::Writer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || closing_; });
    // Let lines gather for a moment, so that one write carries many.
    changed_.wait_for(lock, flush_interval, [this] { return urgent_ || closing_; });
    pending_ = urgent_ = false;
    const bool closing = closing_;
    lock.unlock();
    std::string batch = collect();
    if (closing) batch += last_line_;
    write_out(batch);
    lock.lock();
    if (closing) break;
  }
  closed_ = true;
  changed_.notify_all();
}

void AccessLog::Writer::close(std::string_view last_line, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (closing_) return;
  closing_ = true;
  last_line_ = last_line;
  deadline_ = Clock::now() + bound;
  changed_.notify_all();
  // The writer checks the deadline at least every output_wait.
  if (changed_.wait_until(lock, deadline_ + 2 * output_wait, [this] { return closed_; })) {
    lock.unlock();
    thread_.join();
  } else {
    thread_.detach();  // stuck in a write the system would not bound; it dies with the process
    stuck_ = true;
  }
}

AccessLog::AccessLog() : writer_(new Writer) {}

AccessLog::~AccessLog() {
  close({}, std::chrono::milliseconds(500));
  // A writer stuck in a write still uses its state: it dies with the process.
  if (!writer_->stuck()) delete writer_;
}

void AccessLog::write(std::string_view line) {
  writer_->add(line);
}

void AccessLog::close(std::string_view last_line, std::chrono::milliseconds bound) {
  writer_->close(last_line, bound);
}

}  // namespace quillmere::logger
