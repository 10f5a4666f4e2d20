#include "log/event_log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

#include "log/error_stream.hpp"
#include "log/message_text.hpp"
#include "platform/file.hpp"
#include "platform/path_style.hpp"
#include "platform/system_text.hpp"

namespace quillmere::logger {
namespace {

// The record as UTF-8 text, without its line end. Line breaks and terminal
// controls in the message are escaped first: what the escapes leave is text
// the encoding can hold or escape in the same form.
std::string record_text(std::string_view level, std::string_view message) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local = platform::local_time(seconds);
  char stamp[40];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(stamp + n, sizeof stamp - n, ",%03d", static_cast<int>(millis));

  std::string text;
  text.reserve(48 + message.size());
  text += stamp;
  text += " [";
  text += level;
  text += "] ";
  append_message_text(text, message);
  return text;
}

// The record's line as the event log holds it.
std::string encoded_line(std::string_view text) {
  std::string line = platform::encode_system_text(text);
  line += platform::text_line_end;
  return line;
}

}  // namespace

EventLogFile EventLog::open_file(const std::string& log_file) {
  if (log_file.empty()) return {};
  std::error_code ec;
  platform::File file = platform::open_for_append(log_file, ec);
  if (ec) throw std::system_error(ec, "cannot open event log '" + log_file + "'");
  return {std::move(file), log_file};
}

EventLog::EventLog(EventLogFile file, ErrorStream& errors)
    : file_(std::move(file.file)),
      path_(file_.is_open() ? std::move(file.path) : ""),
      errors_(errors) {}

// Once the log's name no longer leads to the open file, the file is opened
// again by that name, which creates it; when that fails, the caller's record
// is lost (and so said), and the next one tries again. The old file is let
// go only once no sync runs on it and the records it holds are synced, as
// the requests that wrote them expect.
std::error_code EventLog::reopen_if_gone(std::unique_lock<std::mutex>& lock) {
  if (platform::names_open_file(path_, file_.fd())) return {};
  sync_done_.wait(lock, [this] { return !syncing_; });
  if (platform::names_open_file(path_, file_.fd())) return {};  // opened again meanwhile
  std::error_code ec;
  platform::File file = platform::open_for_append(path_, ec);
  if (ec) return ec;
  if (synced_ < written_) {
    say_not_synced(platform::sync_data(file_.fd()), written_ - synced_);
    synced_ = written_;
  }
  file_ = std::move(file);
  return {};
}

void EventLog::say_not_synced(std::error_code ec, std::uint64_t records) {
  if (!ec) return;
  errors_.write_line("quillmere: the event log could not be synced (" + ec.message() +
                     "): its last " + std::to_string(records) +
                     (records == 1 ? " record" : " records") + " may not survive a power cut\n");
}

void EventLog::write_record(std::string_view level, std::string_view message, bool look_at_name) {
  const std::string text = record_text(level, message);
  std::string line = encoded_line(text);
  if (path_.empty()) {
    errors_.write_record(std::move(line));
    return;
  }
  std::error_code ec;
  std::string why;
  {
    std::unique_lock lock(mutex_);
    if (look_at_name && (ec = reopen_if_gone(lock))) {
      why = "'" + path_ + "' was moved or deleted and cannot be opened again: " + ec.message();
    } else if ((ec = platform::append_whole(file_.fd(), line))) {
      why = ec.message();
    } else {
      ++written_;
    }
  }
  // A record that cannot be written (the disk is full, say) must never fail a
  // request; it is left out whole and shown on standard error instead.
  if (ec) {
    errors_.write_line("quillmere: an event log record could not be written (" + why +
                       "): " + text + "\n");
  }
}

void EventLog::make_durable() {
  if (path_.empty()) return;  // standard error keeps nothing
  std::unique_lock lock(mutex_);
  const std::uint64_t mine = written_;
  while (synced_ < mine) {
    if (syncing_) {
      sync_done_.wait(lock);
      continue;
    }
    syncing_ = true;
    const std::uint64_t covered = written_;
    const platform::NativeFile fd = file_.fd();  // kept open while syncing_
    lock.unlock();
    const std::error_code ec = platform::sync_data(fd);
    lock.lock();
    say_not_synced(ec, covered - synced_);
    synced_ = covered;
    syncing_ = false;
    sync_done_.notify_all();
  }
}

void EventLog::info(std::string_view message) {
  write_record("INFO", message, true);
}

void EventLog::error(std::string_view message) {
  write_record("ERROR", message, true);
}

void EventLog::write(std::span<const EventRecord> records) {
  // The log's name is looked at once a batch: a batch is a few dozen lines.
  bool first = true;
  for (const EventRecord& record : records) {
    write_record(record.error ? "ERROR" : "INFO", record.message, std::exchange(first, false));
  }
}

std::string format_record(std::string_view level, std::string_view message) {
  return encoded_line(record_text(level, message));
}

}  // namespace quillmere::logger
