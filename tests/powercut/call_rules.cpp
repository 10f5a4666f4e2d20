/*
 * Replays recorded calls against a small model of the file system and notes where their order
 * breaks a rule. Checker::run hands the calls that succeeded to step, which picks a handler; the
 * handlers share the tables of files, descriptors, names and finished syncs, so a handler sees
 * what earlier calls left there. Times are line indexes in the trace: a change counts from the
 * line where its call returned, and a rule is judged at the line where the later call began. The
 * calls must therefore come sorted by their beginning, as parse_trace gives them.
 */
#include "powercut/call_rules.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "web/staging_name.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

/// Where a sync began and where it returned, among the trace's lines.
using Span = std::pair<std::size_t, std::size_t>;

/// One file, named or not, as the calls show it.
struct Object {
  // A file with no write in the trace counts as synced, so a file from before the trace may be
  // renamed into place.
  bool written = false;
  std::size_t last_write = 0;  ///< where its last write returned
  std::vector<Span> syncs;     ///< its own successful fdatasync and fsync calls
};

// `object` means something only when `kind` is `file`; it is an index into Checker::objects_.
struct Descriptor {
  enum Kind { file, folder, socket, other } kind = other;
  std::size_t object = 0;
  std::string path;
};

// Paths are map keys and compared as text, so one folder must have one spelling: "/t/run/" becomes
// "/t/run", while "/" stays. Symbolic links are not resolved.
std::string normal(const std::string& path) {
  std::string text = fs::path(path).lexically_normal().string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// Expects a path from normal(): with a trailing slash the result would be the folder itself, not
// its parent.
std::string parent_of(const std::string& path) {
  return fs::path(path).parent_path().string();
}

// ftruncate and fallocate count as well, since they change the file and need a later sync just as
// written bytes do.
bool is_write(const std::string& name) {
  return name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" ||
         name == "pwritev2" || name == "ftruncate" || name == "fallocate";
}

bool is_send(const std::string& name) {
  return name == "sendmsg" || name == "sendto" || name == "send" || name == "sendmmsg" ||
         name == "sendfile";
}

// Holds the model for one trace; a second trace needs a new Checker, since nothing is reset
// between runs.
class Checker {
 public:
  // Keeps a reference, so `server` has to outlive the checker, and its paths must already be in
  // the form normal() gives.
  explicit Checker(const TracedServer& server) : server_(server) {}

  void run(const std::vector<Call>& calls) {
    for (const Call& call : calls) {
      if (call.result < 0) continue;  // a failed call changes nothing
      step(call);
    }
  }

  CallCheck result;

 private:
  // With the target "/t/up", "/t/up/a.txt" is a stored name, but "/t/up/x/a.txt" and a staging
  // name in "/t/up" are not.
  bool stored_name(const std::string& path) const {
    return parent_of(path) == server_.target_dir &&
           !web::is_staging_name(fs::path(path).filename().string());
  }

  void fault(const Call& call, const std::string& what) {
    // The same text is reported once, at its first call, and the list stops at 20 so that one
    // broken habit does not flood the output.
    if (reported_.insert(what).second && result.faults.size() < 20) {
      result.faults.push_back(what + " (line " + std::to_string(call.begin + 1) + ", " + call.name +
                              ")");
    }
  }

  bool synced_after(const std::vector<Span>& spans, std::size_t since, std::size_t now) const {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const Span& s) { return s.first > since && s.second < now; });
  }

  bool data_synced(std::size_t object, std::size_t now) const {
    const Object& o = objects_[object];
    return !o.written || synced_after(o.syncs, o.last_write, now) ||
           synced_after(file_system_syncs_, o.last_write, now);
  }

  /// Names made and not yet synced into their folders, at `now`.
  std::vector<std::string> unsynced_names(std::size_t now) const {
    std::vector<std::string> names;
    for (const auto& [name, made] : made_names_) {
      auto folder = folder_syncs_.find(parent_of(name));
      // Names stay in made_names_ after their sync and are judged afresh at each `now`. A sync of
      // the direct parent is needed; one of a higher folder does not count.
      const bool synced =
          (folder != folder_syncs_.end() && synced_after(folder->second, made, now)) ||
          synced_after(file_system_syncs_, made, now);
      if (!synced) names.push_back(name);
    }
    return names;
  }

  void check_names_synced(const Call& call, const std::string& what) {
    for (const std::string& name : unsynced_names(call.begin)) {
      fault(call, what + " while the name '" + name + "' was not synced into its folder");
    }
  }

  // Files are referred to by index because a growing vector moves its elements, which would leave
  // pointers dangling.
  std::size_t new_object() {
    objects_.emplace_back();
    return objects_.size() - 1;
  }

  std::size_t object_named(const std::string& path) {
    auto known = names_.find(path);
    if (known != names_.end()) return known->second;
    return names_[path] = new_object();
  }

  /// The descriptor `arg` shows, known or not.
  Descriptor& descriptor(const CallArg& arg) {
    // What open() learned about a descriptor wins over the path in the argument. The guess below
    // serves descriptors whose opening the trace did not show, such as accepted sockets.
    auto known = fds_.find(arg.fd);
    if (known != fds_.end()) return known->second;
    Descriptor& d = fds_[arg.fd];
    d.path = normal(arg.path);
    if (arg.path.starts_with("socket:") || arg.path.starts_with("TCP") ||
        arg.path.starts_with("UDP")) {
      d.kind = Descriptor::socket;
    } else if (arg.path.starts_with("/") && fs::is_directory(arg.path)) {
      d.kind = Descriptor::folder;
    } else if (arg.path.starts_with("/")) {
      d.kind = Descriptor::file;
      // A deleted file can no longer be reached by its path, so it gets an object of its own and
      // does not mix with a file now under that name.
      d.object = arg.deleted ? new_object() : object_named(d.path);
    }
    return d;
  }

  void open(const Call& call) {
    const bool at = call.name == "openat";
    if (call.args.size() < (at ? 3u : 2u)) return;
    const CallArg& path_arg = call.args[at ? 1 : 0];
    const std::string& flags = call.args[at ? 2 : 1].text;
    const std::string path = normal(at ? resolve(call.args[0], path_arg.path) : path_arg.path);
    Descriptor d;
    d.path = path;
    if (flags.find("O_DIRECTORY") != std::string::npos) {
      d.kind = Descriptor::folder;
    } else if (flags.find("O_TMPFILE") != std::string::npos) {
      // The path given with O_TMPFILE is the folder, so the file gets a fresh object and no entry
      // in names_ until a link names it.
      d.kind = Descriptor::file;
      d.object = new_object();
      ++result.unnamed_files;
    } else if (fs::is_directory(path) && flags.find("O_CREAT") == std::string::npos) {
      d.kind = Descriptor::folder;
    } else {
      d.kind = Descriptor::file;
      // Has to be read before object_named, which enters the path. The flags do not tell whether
      // O_CREAT made the file, so a name not seen before counts as new.
      const bool known = names_.contains(path);
      d.object = object_named(path);
      if (flags.find("O_CREAT") != std::string::npos && !known) made_names_[path] = call.end;
      const bool writes = flags.find("O_WRONLY") != std::string::npos ||
                          flags.find("O_RDWR") != std::string::npos ||
                          flags.find("O_TRUNC") != std::string::npos;
      if (writes && stored_name(path))
        fault(call, "the stored name '" + path + "' was opened for writing");
    }
    // Replaces what an earlier file left under the same number.
    fds_[static_cast<int>(call.result)] = d;
  }

  void write(const Call& call) {
    Descriptor& d = descriptor(call.args[0]);
    if (d.kind == Descriptor::socket) return answer(call);
    if (d.kind != Descriptor::file) return;
    if (stored_name(d.path) && !call.args[0].deleted) {
      fault(call, "the stored name '" + d.path + "' was written in place");
    }
    // Taken after descriptor(), which may add an object and so move the vector's elements.
    Object& o = objects_[d.object];
    o.written = true;
    o.last_write = call.end;
    // The mark is looked for in the part of the text that strace printed, so its string limit must
    // reach past the time and level of a record.
    if (d.path == server_.log_file && call.args.size() > 1 &&
        call.args[1].path.find("] SUCCESS: ") != std::string::npos) {
      check_names_synced(call, "a SUCCESS record was written");
    }
  }

  void answer(const Call& call) {
    ++result.answers;
    check_names_synced(call, "an answer went out");
    auto log = names_.find(server_.log_file);
    // A log that no call has touched has no entry in names_ and needs no sync.
    if (log != names_.end() && !data_synced(log->second, call.begin)) {
      fault(call, "an answer went out while the event log's last record was not synced");
    }
  }

  void sync(const Call& call) {
    // These count for files and folders alike, whichever descriptor syncfs was given.
    if (call.name == "syncfs" || call.name == "sync") {
      ++result.file_system_syncs;
      file_system_syncs_.push_back({call.begin, call.end});
      return;
    }
    Descriptor& d = descriptor(call.args[0]);
    // Folder syncs are kept by path, file syncs by object, so a file's syncs follow it through a
    // rename.
    if (d.kind == Descriptor::folder) folder_syncs_[d.path].push_back({call.begin, call.end});
    if (d.kind == Descriptor::file) objects_[d.object].syncs.push_back({call.begin, call.end});
  }

  /// `object` gets the name `to` by a rename or link.
  void name(const Call& call, std::optional<std::size_t> object, const std::string& to) {
    // Judged before the tables change. A name that replaces an older one is also entered as newly
    // made, so its folder needs another sync.
    if (stored_name(to)) {
      ++result.stored;
      if (!object) {
        fault(call, "a file of unknown history was put under the stored name '" + to + "'");
      } else if (!data_synced(*object, call.begin)) {
        fault(call, "a file was put under the stored name '" + to + "' before its data was synced");
      }
    }
    if (object) names_[to] = *object;
    made_names_[to] = call.end;
  }

  void rename(const Call& call) {
    const bool at = call.name != "rename";
    if (call.args.size() < (at ? 4u : 2u)) return;
    const std::string from =
        normal(at ? resolve(call.args[0], call.args[1].path) : call.args[0].path);
    const std::string to =
        normal(at ? resolve(call.args[2], call.args[3].path) : call.args[1].path);
    if (stored_name(from)) fault(call, "the stored name '" + from + "' was moved away");
    std::optional<std::size_t> object;
    // Looked up before the old name is erased. Erasing it from made_names_ too means a staging
    // name that was moved on needs no folder sync of its own.
    if (auto known = names_.find(from); known != names_.end()) object = known->second;
    names_.erase(from);
    made_names_.erase(from);
    name(call, object, to);
  }

  void link(const Call& call) {
    const bool at = call.name == "linkat";
    if (call.args.size() < (at ? 5u : 2u)) return;
    const std::string& from = call.args[at ? 1 : 0].path;
    const std::string to =
        normal(at ? resolve(call.args[2], call.args[3].path) : call.args[1].path);
    std::optional<std::size_t> object;
    const std::string proc = "/proc/self/fd/";
    // An unnamed file is linked through its descriptor: "/proc/self/fd/7" leads to descriptor 7
    // and its object. An empty path with linkat means the descriptor in the first argument, and
    // otherwise the old name is looked up.
    if (from.starts_with(proc)) {
      auto d = fds_.find(std::atoi(from.c_str() + proc.size()));
      if (d != fds_.end() && d->second.kind == Descriptor::file) object = d->second.object;
    } else if (from.empty() && at) {
      Descriptor& d = descriptor(call.args[0]);
      if (d.kind == Descriptor::file) object = d.object;
    } else if (auto known = names_.find(normal(at ? resolve(call.args[0], from) : from));
               known != names_.end()) {
      object = known->second;
    }
    name(call, object, to);
  }

  void remove(const Call& call) {
    const bool at = call.name == "unlinkat";
    if (call.args.size() < (at ? 2u : 1u)) return;
    const std::string path =
        normal(at ? resolve(call.args[0], call.args[1].path) : call.args[0].path);
    if (stored_name(path)) fault(call, "the stored name '" + path + "' was removed");
    // Only the name goes; the object stays, since open descriptors may still refer to its index.
    names_.erase(path);
    made_names_.erase(path);
  }

  void step(const Call& call) {
    const std::string& n = call.name;
    if (n == "open" || n == "openat") {
      open(call);
    } else if (is_write(n) && !call.args.empty()) {
      write(call);
    } else if (is_send(n) && !call.args.empty()) {
      if (descriptor(call.args[0]).kind == Descriptor::socket) answer(call);
    } else if (n == "fsync" || n == "fdatasync" || n == "syncfs" || n == "sync") {
      if (n == "sync" || !call.args.empty()) sync(call);
    } else if (n == "rename" || n == "renameat" || n == "renameat2") {
      rename(call);
    } else if (n == "link" || n == "linkat") {
      link(call);
    } else if (n == "mkdir" || n == "mkdirat") {
      const bool at = n == "mkdirat";
      if (call.args.size() < (at ? 2u : 1u)) return;
      // A new folder is a name in its parent: after making "/t/a" and "/t/a/b", both "/t" and
      // "/t/a" have to be synced before an answer.
      made_names_[normal(at ? resolve(call.args[0], call.args[1].path) : call.args[0].path)] =
          call.end;
    } else if (n == "unlink" || n == "unlinkat" || n == "rmdir") {
      remove(call);
    } else if (n == "close" && !call.args.empty()) {
      // The kernel hands out closed numbers again, so a stale entry would lend its kind and object
      // to the next file or socket.
      fds_.erase(call.args[0].fd);
    }
  }

  const TracedServer& server_;
  std::vector<Object> objects_;
  std::map<int, Descriptor> fds_;
  std::map<std::string, std::size_t> names_;       ///< path -> object
  std::map<std::string, std::size_t> made_names_;  ///< path -> where the name was made
  std::map<std::string, std::vector<Span>> folder_syncs_;
  std::vector<Span> file_system_syncs_;
  std::set<std::string> reported_;
};

}  // namespace

CallCheck check_call_order(const std::vector<Call>& calls, const TracedServer& server) {
  // Must stay alive until run() returns, since the checker holds a reference to it.
  TracedServer normalised{normal(server.target_dir), normal(server.log_file)};
  Checker checker(normalised);
  checker.run(calls);
  return checker.result;
}

}  // namespace quillmere::test
