// A file system for power-cut tests: every call passes through to a backing
// folder, while a second copy of the tree keeps only what has been made
// durable. When the power is cut the file system freezes (every later call
// fails with EIO), and when it is unmounted it rewrites the backing folder
// to hold the durable state alone, so the next mount shows what a machine
// would find after the cut.
//
// What counts as durable:
//   - a file's data and size, as they stood at its last fsync or fdatasync;
//     a file never synced holds nothing (sync_file_range promises nothing
//     and never reaches a FUSE file system);
//   - a folder's entries (created, linked, renamed, removed names), as they
//     stood at that folder's last fsync; a file's own sync does not make its
//     name durable;
//   - everything, at the start (what the backing folder holds when mounted)
//     and when SIGUSR2 asks for a full sync. The kernel hands neither sync(2)
//     nor syncfs(2) to a FUSE file system (only to virtiofs), so those settle
//     nothing here, as on any FUSE file system.
//
// A call can be made to fail, as a disk that reports an error for one
// request and takes the next: the K-th call of one kind returns the error
// given, and later calls succeed. A failed write, create or rename does
// nothing; a failed file sync settles nothing and drops what was not yet
// durable (the file holds its durable content again, as a kernel that let go
// of the pages it could not write); a failed folder sync settles nothing and
// leaves the names as they are.
//
// Usage: powercut_fs BACKING MOUNTPOINT [options]
//   --cut-after=K    cut the power once K changing calls (see counted_call)
//                    have completed
//   --writeback=Q    at the cut, each file and folder has, with probability
//                    Q, had its current state written back on its own
//   --writeback-only=files|folders
//                    the writeback at the cut concerns only files, or folders
//   --seed=S         seed for that choice
//   --fail=KIND:K:ERRNO
//                    the K-th call of KIND fails with ERRNO (EIO or ENOSPC);
//                    kinds: sync (fsync, fdatasync, folder fsync), write
//                    (write, truncate, fallocate), rename (rename, link),
//                    create (create, mkdir)
//   --report=FILE    at unmount, write "calls N\ncut K\nsync S\nwrite W\n
//                    rename R\ncreate C\nfailed F\n": the changing calls, the
//                    count at the cut (0: no cut), the calls of each kind
//                    tried, and whether the failure was given (1) or not (0)
// SIGUSR1 cuts the power at once; SIGUSR2 makes everything durable. Each
// creates REPORT.cut or REPORT.sync once taken: every call after that sees it.
// REPORT.failed is created when the failure asked for is given.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// One file or folder as the durable state knows it. Nodes are shared: a
// folder's durable entries point at them, and so does the map from the
// backing folder's inode numbers for the files that still live there.
struct Node {
  bool folder = false;
  mode_t mode = 0;
  std::optional<std::string> data;                     // files: durable content
  std::map<std::string, std::shared_ptr<Node>> names;  // folders: durable entries
};
using NodePtr = std::shared_ptr<Node>;

enum Kind { sync_kind, write_kind, rename_kind, create_kind, kinds };
const char* const kind_names[kinds] = {"sync", "write", "rename", "create"};

struct State {
  std::string backing;
  int root_fd = -1;
  NodePtr root;
  std::map<ino_t, NodePtr> live;  // backing inode number -> node
  unsigned long calls = 0;
  unsigned long cut_after = 0;  // 0: only on a signal
  unsigned long cut_at = 0;     // the call count at the cut; 0 while running
  double writeback = 0;
  bool writeback_files = true;
  bool writeback_folders = true;
  std::mt19937_64 random{0};
  unsigned long tried[kinds] = {};  // calls of each kind tried, a failed one included
  int fail_kind = -1;               // none when negative
  unsigned long fail_at = 0;
  int fail_errno = EIO;
  bool failed = false;
  std::string report;
  bool frozen = false;
};

State state;
std::atomic<bool> cut_requested{false};
std::atomic<bool> sync_requested{false};
// Files the signal handlers create once the request is taken ("REPORT.cut",
// "REPORT.sync"), so that whoever signalled knows every later call sees it.
char cut_ack[4096];
char sync_ack[4096];
char fail_ack[4096];  // "REPORT.failed", made when the failure is given

void acknowledge(const char* path) {
  if (path[0] == '\0') return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Path relative to the backing folder's descriptor.
std::string rel(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strcmp(path, "/") == 0) return ".";
  return path[0] == '/' ? std::string(path + 1) : std::string(path);
}

NodePtr node_for(const struct stat& st) {
  NodePtr& node = state.live[st.st_ino];
  if (!node || node->folder != S_ISDIR(st.st_mode)) {
    node = std::make_shared<Node>();
    node->folder = S_ISDIR(st.st_mode);
  }
  node->mode = st.st_mode & 07777;
  return node;
}

bool read_all(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

// The file's current content becomes durable.
void settle_file(int fd, const struct stat& st) {
  std::string content;
  if (!read_all(fd, content)) return;
  node_for(st)->data = std::move(content);
}

// The folder's current entries become durable (nodes for names not seen
// before start with nothing durable of their own).
void settle_folder(int folder_fd) {
  struct stat st;
  if (::fstat(folder_fd, &st) != 0) return;
  NodePtr folder = node_for(st);
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::map<std::string, NodePtr> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat child;
    if (::fstatat(::dirfd(dir), name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(child.st_mode) && !S_ISREG(child.st_mode)) continue;
    names[name] = node_for(child);
  }
  ::closedir(dir);
  folder->names = std::move(names);
}

void settle_folder(const std::string& relpath) {
  int fd = ::openat(state.root_fd, relpath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  settle_folder(fd);
  ::close(fd);
}

// Walks the live tree below `relpath`; `pick` says which nodes settle.
template <typename Pick>
void settle_tree(const std::string& relpath, Pick pick) {
  struct stat st;
  if (::fstatat(state.root_fd, relpath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISREG(st.st_mode)) {
    if (!pick(false)) return;
    int fd = ::openat(state.root_fd, relpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      settle_file(fd, st);
      ::close(fd);
    }
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  std::vector<std::string> children;
  if (DIR* dir = ::fdopendir(::openat(state.root_fd, relpath.c_str(), O_RDONLY | O_DIRECTORY))) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") children.push_back(name);
    }
    ::closedir(dir);
  }
  if (pick(true)) settle_folder(relpath);
  for (const std::string& name : children) {
    settle_tree(relpath == "." ? name : relpath + "/" + name, pick);
  }
}

void freeze() {
  if (state.frozen) return;
  state.frozen = true;
  state.cut_at = state.calls;
  if (state.writeback > 0) {
    std::bernoulli_distribution written(state.writeback);
    settle_tree(".", [&](bool folder) {
      if (!(folder ? state.writeback_folders : state.writeback_files)) return false;
      return written(state.random);
    });
  }
}

// What every call does first: take a pending signal, refuse once frozen.
bool refuse() {
  if (sync_requested.exchange(false) && !state.frozen) settle_tree(".", [](bool) { return true; });
  if (cut_requested.load()) freeze();
  return state.frozen;
}

// A call that changes the file system or makes something durable completed.
void counted_call() {
  ++state.calls;
  if (state.cut_after != 0 && state.calls >= state.cut_after) freeze();
}

// The backing inode behind `relpath` loses its last name: a later file may
// get the same number, and must not inherit this one's durable data.
void forget_if_last(const struct stat& st) {
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) return;
  state.live.erase(st.st_ino);
}

int err(int result) {
  return result < 0 ? -errno : result;
}

// Counts a call of `kind` about to be tried; the error it must return
// instead, or 0.
int injected(Kind kind) {
  if (++state.tried[kind] != state.fail_at || state.fail_kind != kind) return 0;
  state.failed = true;
  acknowledge(fail_ack);
  return -state.fail_errno;
}

// A failed sync: the file holds what was durable again, or nothing.
void drop_unsettled(int fd, const struct stat& st) {
  auto known = state.live.find(st.st_ino);
  const std::string durable =
      known != state.live.end() && known->second->data ? *known->second->data : std::string();
  if (::ftruncate(fd, 0) != 0) return;
  for (std::size_t at = 0; at < durable.size();) {
    ssize_t n = ::pwrite(fd, durable.data() + at, durable.size() - at, static_cast<off_t>(at));
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// --- the calls ---------------------------------------------------------------

void* pc_init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

int pc_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (fi != nullptr) return err(::fstat(static_cast<int>(fi->fh), st));
  return err(::fstatat(state.root_fd, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int pc_opendir(const char* path, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  int fd = ::openat(state.root_fd, rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int pc_releasedir(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int pc_readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
               fuse_readdir_flags) {
  if (refuse()) return -EIO;
  int fd = ::openat(static_cast<int>(fi->fh), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int e = errno;
    ::close(fd);
    return -e;
  }
  while (dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(dir);
  return 0;
}

int pc_mkdir(const char* path, mode_t mode) {
  if (refuse()) return -EIO;
  if (int e = injected(create_kind)) return e;
  int r = err(::mkdirat(state.root_fd, rel(path).c_str(), mode));
  if (r == 0) counted_call();
  return r;
}

int pc_unlink(const char* path) {
  if (refuse()) return -EIO;
  struct stat st;
  bool known = ::fstatat(state.root_fd, rel(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  int r = err(::unlinkat(state.root_fd, rel(path).c_str(), 0));
  if (r == 0) {
    if (known) forget_if_last(st);
    counted_call();
  }
  return r;
}

int pc_rmdir(const char* path) {
  if (refuse()) return -EIO;
  struct stat st;
  bool known = ::fstatat(state.root_fd, rel(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  int r = err(::unlinkat(state.root_fd, rel(path).c_str(), AT_REMOVEDIR));
  if (r == 0) {
    if (known) forget_if_last(st);
    counted_call();
  }
  return r;
}

int pc_rename(const char* from, const char* to, unsigned int flags) {
  if (refuse()) return -EIO;
  if (int e = injected(rename_kind)) return e;
  struct stat source, target;
  bool had_source = ::fstatat(state.root_fd, rel(from).c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0;
  bool replaces = ::fstatat(state.root_fd, rel(to).c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  int r = err(::renameat2(state.root_fd, rel(from).c_str(), state.root_fd, rel(to).c_str(), flags));
  if (r == 0) {
    if (replaces && !(flags & RENAME_EXCHANGE) && !(had_source && source.st_ino == target.st_ino)) {
      forget_if_last(target);
    }
    counted_call();
  }
  return r;
}

int pc_link(const char* from, const char* to) {
  if (refuse()) return -EIO;
  if (int e = injected(rename_kind)) return e;
  int r = err(::linkat(state.root_fd, rel(from).c_str(), state.root_fd, rel(to).c_str(), 0));
  if (r == 0) counted_call();
  return r;
}

int pc_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (fi != nullptr) return err(::fchmod(static_cast<int>(fi->fh), mode));
  return err(::fchmodat(state.root_fd, rel(path).c_str(), mode, 0));
}

int pc_utimens(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (fi != nullptr) return err(::futimens(static_cast<int>(fi->fh), tv));
  return err(::utimensat(state.root_fd, rel(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int pc_truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (int e = injected(write_kind)) return e;
  int r;
  if (fi != nullptr) {
    r = err(::ftruncate(static_cast<int>(fi->fh), size));
  } else {
    int fd = ::openat(state.root_fd, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    r = err(::ftruncate(fd, size));
    ::close(fd);
  }
  if (r == 0) counted_call();
  return r;
}

// Files are opened for reading too, so that a sync can read what it settles.
int backing_flags(int flags) {
  flags &= ~(O_NOFOLLOW | O_DIRECTORY);
  if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  return flags | O_CLOEXEC;
}

int pc_create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (int e = injected(create_kind)) return e;
  int fd = ::openat(state.root_fd, rel(path).c_str(), backing_flags(fi->flags) | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  counted_call();
  return 0;
}

int pc_open(const char* path, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  int fd = ::openat(state.root_fd, rel(path).c_str(), backing_flags(fi->flags));
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  if (fi->flags & O_TRUNC) counted_call();
  return 0;
}

int pc_read(const char*, char* buf, size_t size, off_t at, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  return err(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, size, at)));
}

int pc_write(const char*, const char* buf, size_t size, off_t at, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (int e = injected(write_kind)) return e;
  int r = err(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buf, size, at)));
  if (r >= 0) counted_call();
  return r;
}

int pc_statfs(const char*, struct statvfs* st) {
  if (refuse()) return -EIO;
  return err(::fstatvfs(state.root_fd, st));
}

int pc_flush(const char*, fuse_file_info*) {
  return refuse() ? -EIO : 0;
}

int pc_release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int pc_fsync(const char*, int, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  int fd = static_cast<int>(fi->fh);
  struct stat st;
  if (::fstat(fd, &st) != 0) return -errno;
  if (int e = injected(sync_kind)) {
    drop_unsettled(fd, st);
    return e;
  }
  if (st.st_nlink > 0) settle_file(fd, st);  // an unlinked file has nothing to keep
  counted_call();
  return 0;
}

int pc_fsyncdir(const char*, int, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (int e = injected(sync_kind)) return e;
  settle_folder(static_cast<int>(fi->fh));
  counted_call();
  return 0;
}

int pc_fallocate(const char*, int mode, off_t at, off_t length, fuse_file_info* fi) {
  if (refuse()) return -EIO;
  if (int e = injected(write_kind)) return e;
  int r = ::fallocate(static_cast<int>(fi->fh), mode, at, length) == 0 ? 0 : -errno;
  if (r == 0) counted_call();
  return r;
}

// --- the durable state written out --------------------------------------------

void write_out(const NodePtr& folder, const std::filesystem::path& at, std::set<Node*>& folders,
               std::map<Node*, std::filesystem::path>& files) {
  for (const auto& [name, node] : folder->names) {
    std::filesystem::path path = at / name;
    if (node->folder) {
      if (!folders.insert(node.get()).second) continue;  // a folder has one place
      ::mkdir(path.c_str(), node->mode ? node->mode : 0755);
      write_out(node, path, folders, files);
      continue;
    }
    if (auto linked = files.find(node.get()); linked != files.end()) {
      // A name missing after the cut is then explained on standard error.
      if (::link(linked->second.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "powercut_fs: cannot link %s to %s: %s\n", path.c_str(),
                     linked->second.c_str(), std::strerror(errno));
      }
      continue;
    }
    std::ofstream(path, std::ios::binary) << node->data.value_or("");
    ::chmod(path.c_str(), node->mode ? node->mode : 0644);
    files[node.get()] = path;
  }
}

void pc_destroy(void*) {
  refuse();
  if (state.frozen) {
    std::filesystem::path backing = state.backing;
    for (const auto& entry : std::filesystem::directory_iterator(backing)) {
      std::filesystem::remove_all(entry.path());
    }
    std::set<Node*> folders{state.root.get()};
    std::map<Node*, std::filesystem::path> files;
    write_out(state.root, backing, folders, files);
    ::sync();
  }
  if (!state.report.empty()) {
    std::ofstream report(state.report);
    report << "calls " << state.calls << "\ncut " << state.cut_at << "\n";
    for (int kind = 0; kind < kinds; ++kind) {
      report << kind_names[kind] << " " << state.tried[kind] << "\n";
    }
    report << "failed " << (state.failed ? 1 : 0) << "\n";
  }
}

void on_cut(int) {
  cut_requested = true;
  acknowledge(cut_ack);
}

void on_sync(int) {
  sync_requested = true;
  acknowledge(sync_ack);
}

bool option(const char* arg, const char* name, std::string& value) {
  std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  value = arg + n + 1;
  return true;
}

// "KIND:K:ERRNO" into the state; false when it is no such thing.
bool parse_failure(const std::string& value) {
  const std::size_t first = value.find(':'), second = value.rfind(':');
  if (first == std::string::npos || second == first) return false;
  const std::string kind = value.substr(0, first);
  const std::string error = value.substr(second + 1);
  for (int k = 0; k < kinds; ++k) {
    if (kind == kind_names[k]) state.fail_kind = k;
  }
  state.fail_at = std::stoul(value.substr(first + 1, second - first - 1));
  if (error == "EIO") {
    state.fail_errno = EIO;
  } else if (error == "ENOSPC") {
    state.fail_errno = ENOSPC;
  } else {
    return false;
  }
  return state.fail_kind >= 0 && state.fail_at > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s BACKING MOUNTPOINT [--cut-after=K] [--writeback=Q] "
                 "[--writeback-only=files|folders] [--seed=S] [--fail=KIND:K:ERRNO] "
                 "[--report=FILE]\n",
                 argv[0]);
    return 2;
  }
  std::error_code ec;
  state.backing = std::filesystem::absolute(argv[1], ec).string();
  for (int i = 3; i < argc; ++i) {
    std::string value;
    if (option(argv[i], "--cut-after", value)) {
      state.cut_after = std::stoul(value);
    } else if (option(argv[i], "--writeback", value)) {
      state.writeback = std::stod(value);
    } else if (option(argv[i], "--writeback-only", value) &&
               (value == "files" || value == "folders")) {
      state.writeback_files = value == "files";
      state.writeback_folders = value == "folders";
    } else if (option(argv[i], "--fail", value) && parse_failure(value)) {
      // taken into the state
    } else if (option(argv[i], "--seed", value)) {
      state.random.seed(std::stoull(value));
    } else if (option(argv[i], "--report", value)) {
      state.report = value;
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  if (!state.report.empty()) {
    std::snprintf(cut_ack, sizeof cut_ack, "%s.cut", state.report.c_str());
    std::snprintf(sync_ack, sizeof sync_ack, "%s.sync", state.report.c_str());
    std::snprintf(fail_ack, sizeof fail_ack, "%s.failed", state.report.c_str());
  }
  state.root_fd = ::open(state.backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state.root_fd < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  // What the backing folder holds at the start is durable.
  struct stat st;
  ::fstat(state.root_fd, &st);
  state.root = node_for(st);
  settle_tree(".", [](bool) { return true; });

  struct sigaction cut {};
  cut.sa_handler = on_cut;
  ::sigaction(SIGUSR1, &cut, nullptr);
  struct sigaction sync {};
  sync.sa_handler = on_sync;
  ::sigaction(SIGUSR2, &sync, nullptr);

  fuse_operations ops{};
  ops.init = pc_init;
  ops.getattr = pc_getattr;
  ops.opendir = pc_opendir;
  ops.releasedir = pc_releasedir;
  ops.readdir = pc_readdir;
  ops.mkdir = pc_mkdir;
  ops.unlink = pc_unlink;
  ops.rmdir = pc_rmdir;
  ops.rename = pc_rename;
  ops.link = pc_link;
  ops.chmod = pc_chmod;
  ops.utimens = pc_utimens;
  ops.truncate = pc_truncate;
  ops.create = pc_create;
  ops.open = pc_open;
  ops.read = pc_read;
  ops.write = pc_write;
  ops.statfs = pc_statfs;
  ops.flush = pc_flush;
  ops.release = pc_release;
  ops.fsync = pc_fsync;
  ops.fsyncdir = pc_fsyncdir;
  ops.fallocate = pc_fallocate;
  ops.destroy = pc_destroy;

  // Foreground, one thread: calls are settled one at a time, in order.
  std::vector<char*> args{argv[0],
                          const_cast<char*>("-f"),
                          const_cast<char*>("-s"),
                          const_cast<char*>("-o"),
                          const_cast<char*>("fsname=powercut"),
                          argv[2]};
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
