// The floor under a folder inventory: read every name of a folder and stat
// each entry (following links, as the inventory does), with nothing sorted,
// escaped or sent. Prints the entry count, their total size and the seconds
// the loop took, measured inside so that process start-up is not counted.
//   list_folder FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  DIR* dir = ::opendir(argv[1]);
  if (!dir) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned long entries = 0;
  unsigned long long bytes = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0) {
      std::perror(entry->d_name);
      return 1;
    }
    ++entries;
    bytes += static_cast<unsigned long long>(info.st_size);
  }
  ::closedir(dir);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("entries %lu bytes %llu seconds %.6f\n", entries, bytes, took.count());
  return 0;
}
