#include "startup/startup.hpp"

#include <new>
#include <system_error>
#include <vector>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "log/message_text.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/path_style.hpp"
#include "platform/process.hpp"
#include "server/server.hpp"
#include "settings/settings.hpp"
#include "upload/sweep.hpp"
#include "web/site.hpp"

namespace quillmere::startup {
namespace {

constexpr int failure_status = 1;
// What is still queued for standard error at the end gets this long to be written.
constexpr auto final_error_bound = std::chrono::milliseconds(500);

// Read from the working directory, once.
constexpr std::string_view settings_file = "config.ini";

// One console line before the listening line, so that nobody has to guess
// which config.ini counted and where uploads and records end up.
std::string where_things_go(bool file_read, const settings::Settings& settings) {
  std::string line =
      file_read ? "Settings from " + platform::absolute_path(settings_file)
                : "No config.ini in " + platform::absolute_path(".") + ", so the defaults apply";
  line += "; target folder " + platform::absolute_path(settings.target_dir);
  line += settings.log_file.empty() ? "; event log on standard error"
                                    : "; event log " + platform::absolute_path(settings.log_file);
  // Paths from config.ini, escaped as the event log escapes its messages.
  std::string shown;
  logger::append_message_text(shown, line);
  return shown + "\n";
}

// Start-up errors are one console line: what is wrong, then how to mend it.
// The process ends next, so the line is written before it returns, unless
// standard error takes nothing.
int fail(logger::ErrorStream& errors, const std::string& what) {
  errors.write_line("quillmere: " + what + "\n");
  errors.close(final_error_bound);
  return failure_status;
}

// A folder or file whose name Windows refuses would be made anyway through the
// long path form, or reach a device, and no other program could reach it by
// its plain path: such a path stops the start before anything is made.
void refuse_names_windows_refuses(const settings::Settings& settings) {
  if (auto refused = platform::refused_component(settings.target_dir)) {
    throw std::runtime_error("target_dir '" + settings.target_dir + "' holds the name '" +
                             refused->name + "', which " + std::string(refused->why) +
                             "; set target_dir in config.ini to a folder whose every name "
                             "Windows accepts");
  }
  if (auto refused = platform::refused_component(settings.log_file)) {
    throw std::runtime_error("log_file '" + settings.log_file + "' holds the name '" +
                             refused->name + "', which " + std::string(refused->why) +
                             "; set log_file in config.ini to a file whose every name Windows "
                             "accepts, or leave it empty for standard error");
  }
}

// Creates the folder with every missing parent; an existing folder is fine.
void create_target_folder(const std::string& target_dir) {
  if (target_dir.empty()) {
    throw std::runtime_error(
        "target_dir in config.ini is empty; set it to the folder that should receive uploads");
  }
  if (const std::error_code ec = platform::create_folders(target_dir)) {
    throw std::runtime_error("cannot create the target folder '" + target_dir +
                             "': " + ec.message() +
                             "; set target_dir in config.ini to a folder that can be created");
  }
}

logger::EventLogFile open_event_log(const std::string& log_file) {
  try {
    return logger::EventLog::open_file(log_file);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) +
                             "; set log_file in config.ini to a file in an existing folder, or "
                             "leave it empty for standard error");
  }
}

// A server killed while it received or published an upload leaves staging
// files behind, hidden from listings; nothing else would ever remove them.
// This cannot tell a leftover from the live file of another server on the
// same folder, which is why one folder has one server.
void sweep_staging_files(const std::string& target_dir, logger::ErrorStream& errors) {
  std::error_code ec;
  std::size_t removed = upload::remove_staging_files(target_dir, ec);
  std::string note;
  if (ec) {
    note = "cannot look for unfinished uploads in '" + target_dir + "': " + ec.message();
  } else if (removed > 0) {
    note = "removed " + std::to_string(removed) + " unfinished upload file" +
           (removed == 1 ? "" : "s") + " left in '" + target_dir + "' by an earlier run";
  }
  if (!note.empty()) errors.write_line("quillmere: " + note + "\n");
}

// What stops a start that could not make a thread or find memory, with what
// the system said and what to raise; empty for any other failure.
std::string missing_resource(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) {
    return std::string("out of memory (") + e.what() +
           "); allow the process more memory (ulimit -v)";
  }
  const auto* system = dynamic_cast<const std::system_error*>(&e);
  if (system && system->code() == std::errc::resource_unavailable_try_again) {
    return "the system refused a thread (" + system->code().message() +
           "); allow more processes (ulimit -u) or more memory (ulimit -v)";
  }
  return {};
}

// The start-up sequence and the serving, until the server stops or a start
// fails; returns the exit status.
int start_and_serve() {
  platform::fill_closed_standard_streams();
  // Before the event log's first record, which may already be past the limit.
  platform::fail_writes_past_file_size_limit();
  // First of all, and last to go: every line for standard error goes through it.
  logger::ErrorStream errors;
  settings::Settings settings;
  bool file_read = false;
  logger::EventLogFile log_file;
  try {
    settings::SettingsRead read = settings::read_settings_file(settings_file);
    for (const std::string& warning : read.warnings) {
      errors.write_line("quillmere: warning: " + warning + "\n");
    }
    settings = std::move(read.values);
    file_read = read.file_read;
    refuse_names_windows_refuses(settings);
    create_target_folder(settings.target_dir);
    log_file = open_event_log(settings.log_file);
  } catch (const std::exception& e) {
    return fail(errors, e.what());
  }
  platform::raise_open_file_limit();
  const web::Site site = web::make_site(settings.target_dir);
  // The server reports its own failures; anything else that escapes it
  // (threads that cannot be started, say) still ends the process plainly.
  int status = failure_status;
  try {
    server::Server server(site, std::move(log_file), errors);
    server.events().info("Server starting. Target directory: " + settings.target_dir +
                         ", Port: " + settings.port);
    std::optional<std::uint16_t> port = settings::tcp_port(settings.port);
    if (!port) {
      return fail(errors, "cannot listen on 127.0.0.1:" + settings.port +
                              ": no such TCP port; set port in config.ini to a number from 0 "
                              "to 65535");
    }
    sweep_staging_files(settings.target_dir, errors);
    status = server.serve(*port, where_things_go(file_read, settings));
  } catch (const std::exception& e) {
    // Threads and memory are all taken before the server listens.
    if (std::string missing = missing_resource(e); !missing.empty())
      return fail(errors, "cannot start: " + missing);
    return fail(errors, std::string("the server stopped on an error: ") + e.what());
  } catch (...) {
    return fail(errors, "the server stopped on an unknown error");
  }
  errors.close(final_error_bound);
  return status;
}

}  // namespace

int run() {
  const int status = start_and_serve();
  // A console window that opened for this process alone (quillmere.exe
  // double-clicked) would close with it before the reason could be read.
  if (status != 0 && platform::console_of_its_own()) {
    platform::write_console(platform::ConsoleStream::err, "Press Enter to close this window.\n");
    platform::wait_for_enter();
  }
  return status;
}

}  // namespace quillmere::startup
