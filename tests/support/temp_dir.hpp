// Temporary folders and whole-file reads and writes, for unit and integration
// tests alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::test {

/// A fresh directory under /tmp, removed with all it holds when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's absolute path.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Writes `bytes` to `file`, replacing it, and creates missing folders above it.
void write_file(const std::filesystem::path& file, std::string_view bytes);

/// The whole content of `file`; "" when it cannot be read.
std::string read_file(const std::filesystem::path& file);

}  // namespace quillmere::test
