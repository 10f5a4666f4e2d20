// One writer thread takes what is queued for standard error and writes it
// in pieces that end at a line end, waiting on the stream at most a moment
// at a time so that it notices a stop. Two kinds of text share the queue, so
// that they keep their order: diagnostic lines, which are dropped and counted
// once too many wait (as the access log does on standard output), and event
// records, which are never dropped while the stream moves: their caller
// waits instead. Records are written from an upload's lane, on a thread of
// the blocking-work pool, so a stalled stream holds back only the uploads
// whose records wait (and the pool thread each holds), never a serving thread.
#include "log/error_stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "log/message_text.hpp"
#include "platform/console.hpp"

namespace quillmere::logger {
namespace {

// Diagnostic lines waiting while standard error takes nothing; lines beyond
// it are dropped and counted.
constexpr std::size_t line_limit_bytes = 64 * 1024;
// Event records waiting; a record beyond it waits for room.
constexpr std::size_t record_limit_bytes = 256 * 1024;
// The writer looks up this often while it waits on the stream, to notice a stop.
constexpr auto output_wait = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

struct Entry {
  std::string text;
  bool record;  // an event record, in the system's encoding
};

}  // namespace

class ErrorStream::Writer {
 public:
  Writer();
  /// Whether close() left the thread stuck in a write, detached.
  bool stuck() const { return stuck_; }
  void add_line(std::string_view line);
  void add_record(std::string record);
  std::uint64_t close(std::chrono::milliseconds bound);

 private:
  void run();
  // Memory that runs out while a batch is gathered costs that batch (lines
  // dropped, records counted as unwritten), never the writer.
  void run_through_memory_failures() {
    for (;;) {
      try {
        run();
        return;
      } catch (const std::bad_alloc&) {
        std::lock_guard lock(mutex_);
        unwritten_records_ += std::exchange(records_in_hand_, 0);
      }
    }
  }
  void write_batch(std::deque<Entry>& batch);
  std::string_view write_out(std::string_view bytes, bool encoded);
  bool past_deadline();

  std::mutex mutex_;                 // guards everything below but the thread
  std::condition_variable changed_;  // something queued, or closing
  std::condition_variable room_;     // records may be queued again
  std::deque<Entry> queue_;
  std::size_t line_bytes_ = 0;
  std::size_t record_bytes_ = 0;
  std::uint64_t dropped_lines_ = 0;
  std::uint64_t unwritten_records_ = 0;
  std::uint64_t records_in_hand_ = 0;  // taken by the writer, not yet written or given up
  bool closing_ = false;
  bool closed_ = false;
  Clock::time_point deadline_;
  std::thread thread_;
  bool threaded_ = false;  // whether the thread could be started; set once
  bool stuck_ = false;
};

// Without a thread of its own (none can be started) the text is written at
// once by the caller, as a last resort: an error must still be shown.
ErrorStream::Writer::Writer() {
  try {
    thread_ = std::thread([this] { run_through_memory_failures(); });
    threaded_ = true;
  } catch (const std::system_error&) {
  }
}

void ErrorStream::Writer::add_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!threaded_) return platform::write_console(platform::ConsoleStream::err, line);
  if (closing_) return;
  if (line_bytes_ + line.size() > line_limit_bytes) {
    ++dropped_lines_;
    return;
  }
  line_bytes_ += line.size();
  queue_.push_back({std::string(line), false});
  changed_.notify_one();
}

void ErrorStream::Writer::add_record(std::string record) {
  std::unique_lock lock(mutex_);
  if (!threaded_) {
    std::error_code ec;
    while (!ec && !record.empty()) {
      std::size_t n =
          platform::write_console_some(platform::ConsoleStream::err, record, true, output_wait, ec);
      record.erase(0, n);
    }
    return;
  }
  // One record larger than the limit still goes, alone.
  room_.wait(lock, [&] {
    return closing_ || record_bytes_ == 0 || record_bytes_ + record.size() <= record_limit_bytes;
  });
  if (closing_) {
    ++unwritten_records_;
    return;
  }
  record_bytes_ += record.size();
  queue_.push_back({std::move(record), true});
  changed_.notify_one();
}

bool ErrorStream::Writer::past_deadline() {
  std::lock_guard lock(mutex_);
  return closing_ && Clock::now() >= deadline_;
}

// Writes `bytes` in pieces that end at a line end where they can, so that a
// write given up leaves no line cut; returns what could not be written.
std::string_view ErrorStream::Writer::write_out(std::string_view bytes, bool encoded) {
  while (!bytes.empty() && !past_deadline()) {
    std::string_view piece = bytes.substr(0, platform::console_write_bytes);
    if (piece.size() < bytes.size()) {
      std::size_t end = piece.rfind('\n');
      if (end != std::string_view::npos) piece = piece.substr(0, end + 1);
    }
    std::error_code ec;
    std::size_t n =
        platform::write_console_some(platform::ConsoleStream::err, piece, encoded, output_wait, ec);
    if (ec) break;  // closed, broken or full: what is left is lost
    bytes.remove_prefix(n);
  }
  return bytes;
}

// Writes runs of entries of one kind at a time; records left unwritten are
// counted by their line ends (a cut one among them).
void ErrorStream::Writer::write_batch(std::deque<Entry>& batch) {
  std::string run;
  while (!batch.empty()) {
    const bool record = batch.front().record;
    run.clear();
    while (!batch.empty() && batch.front().record == record) {
      run += batch.front().text;
      batch.pop_front();
    }
    std::string_view left = write_out(run, record);
    if (!record) continue;
    const auto lines = [](std::string_view text) {
      return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    };
    std::lock_guard lock(mutex_);
    records_in_hand_ -= lines(run);
    if (!left.empty()) unwritten_records_ += std::max<std::uint64_t>(lines(left), 1);
  }
}

void ErrorStream::Writer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) break;  // closing, and all is written or given up
    std::deque<Entry> batch = std::exchange(queue_, {});
    line_bytes_ = record_bytes_ = 0;
    records_in_hand_ = static_cast<std::uint64_t>(
        std::count_if(batch.begin(), batch.end(), [](const Entry& entry) { return entry.record; }));
    if (dropped_lines_ > 0) {
      batch.push_back({"quillmere: " + std::to_string(std::exchange(dropped_lines_, 0)) +
                           " error lines dropped while standard error took nothing\n",
                       false});
    }
    room_.notify_all();
    lock.unlock();
    write_batch(batch);
    lock.lock();
  }
  closed_ = true;
  changed_.notify_all();
}

std::uint64_t ErrorStream::Writer::close(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (threaded_ && !closing_) {
    closing_ = true;
    deadline_ = Clock::now() + bound;
    changed_.notify_all();
    room_.notify_all();
    // The writer checks the deadline at least every output_wait.
    if (changed_.wait_until(lock, deadline_ + 2 * output_wait, [this] { return closed_; })) {
      lock.unlock();
      thread_.join();
      lock.lock();
    } else {
      thread_.detach();  // stuck in a write the system would not bound; it dies with the process
      stuck_ = true;
    }
  }
  const auto queued = static_cast<std::uint64_t>(
      std::count_if(queue_.begin(), queue_.end(), [](const Entry& entry) { return entry.record; }));
  return unwritten_records_ + records_in_hand_ + queued;
}

ErrorStream::ErrorStream() : writer_(new Writer) {}

ErrorStream::~ErrorStream() {
  close(std::chrono::milliseconds(500));
  // A writer stuck in a write still uses its state: it dies with the process.
  if (!writer_->stuck()) delete writer_;
}

void ErrorStream::write_line(std::string_view line) {
  // Lines carry text from outside (names, request parts, settings, system
  // messages quoting them): escaped as in the event log, none of it can end
  // the line early or drive the terminal.
  const bool ended = line.ends_with('\n');
  if (ended) line.remove_suffix(1);
  std::string shown;
  shown.reserve(line.size() + 1);
  append_message_text(shown, line);
  if (ended) shown += '\n';
  writer_->add_line(shown);
}

void ErrorStream::write_record(std::string record) {
  writer_->add_record(std::move(record));
}

std::uint64_t ErrorStream::close(std::chrono::milliseconds bound) {
  return writer_->close(bound);
}

}  // namespace quillmere::logger
