// The floor under a durable upload of small files: the same files stored in
// a folder so that they survive a power cut, with no HTTP, no parsing and no
// report. Prints the seconds the loop took, measured inside so that process
// start-up is not counted.
//   durable_files one-by-one FOLDER COUNT SIZE
//     per file: write under a temporary name, fdatasync, rename onto its
//     name, fsync the folder; every file has the same name and replaces the
//     one before (as many POSTs of the same file one after another)
//   durable_files together FOLDER COUNT SIZE
//     write every file under a temporary name, one sync of the file system,
//     rename each onto its name, fsync the folder once (as one POST of many)
//   durable_files MODE FOLDER COUNT SIZE LOG
//     the same, and once the folder is synced, a line for each file stored is
//     appended to LOG and LOG is synced with fdatasync (per file one-by-one,
//     once for all together): what the server promises of its event log, a
//     record of every file it reports stored that survives a power cut too
// The files are named file-000000, file-000001, ... (one-by-one: file-000000).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool fail(const std::string& what) {
  std::perror(what.c_str());
  return false;
}

std::string name_of(unsigned long index, bool temporary) {
  char name[32];
  std::snprintf(name, sizeof name, "%sfile-%06lu", temporary ? ".tmp-" : "", index);
  return name;
}

// Writes CONTENT into a new file NAME within FOLDER, synced with fdatasync
// when SYNC says so.
bool write_file(int folder, const std::string& name, const std::vector<char>& content, bool sync) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(name);
  const bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool synced = !sync || ::fdatasync(fd) == 0;
  ::close(fd);
  return (written && synced) || fail(name);
}

bool publish(int folder, unsigned long index) {
  const std::string from = name_of(index, true);
  const std::string to = name_of(index, false);
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 || fail(to);
}

// Appends a line for each of the files FIRST..FIRST+COUNT-1 to LOG (no log:
// -1) in one write and syncs it.
bool log_stored(int log, unsigned long first, unsigned long count) {
  if (log < 0) return true;
  std::string lines;
  for (unsigned long i = first; i < first + count; ++i) {
    lines += "2027-01-04 12:00:00,000 [INFO] SUCCESS: " + name_of(i, false) + " stored\n";
  }
  if (::write(log, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
    return fail("write to the log");
  }
  return ::fdatasync(log) == 0 || fail("fdatasync of the log");
}

bool one_by_one(int folder, int log, unsigned long count, const std::vector<char>& content) {
  for (unsigned long i = 0; i < count; ++i) {
    if (!write_file(folder, name_of(0, true), content, true) || !publish(folder, 0)) return false;
    if (::fsync(folder) != 0) return fail("fsync of the folder");
    if (!log_stored(log, 0, 1)) return false;
  }
  return true;
}

bool together(int folder, int log, unsigned long count, const std::vector<char>& content) {
  for (unsigned long i = 0; i < count; ++i) {
    if (!write_file(folder, name_of(i, true), content, false)) return false;
  }
  if (::syncfs(folder) != 0) return fail("syncfs");
  for (unsigned long i = 0; i < count; ++i) {
    if (!publish(folder, i)) return false;
  }
  if (::fsync(folder) != 0) return fail("fsync of the folder");
  return log_stored(log, 0, count);
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 5 && argc != 6) ||
      (std::strcmp(argv[1], "one-by-one") != 0 && std::strcmp(argv[1], "together") != 0)) {
    std::fprintf(stderr, "usage: %s one-by-one|together FOLDER COUNT SIZE [LOG]\n", argv[0]);
    return 2;
  }
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  const std::vector<char> content(std::strtoul(argv[4], nullptr, 10), 'x');
  const auto start = std::chrono::steady_clock::now();
  const int folder = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    std::perror(argv[2]);
    return 1;
  }
  int log = -1;
  if (argc == 6) {
    log = ::open(argv[5], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
      std::perror(argv[5]);
      return 1;
    }
  }
  const bool stored = std::strcmp(argv[1], "one-by-one") == 0
                          ? one_by_one(folder, log, count, content)
                          : together(folder, log, count, content);
  ::close(folder);
  if (log >= 0) ::close(log);
  if (!stored) return 1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds %.6f\n", took.count());
  return 0;
}
