#include "support/temp_dir.hpp"

#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillmere::test {

#ifdef _WIN32
TempDir::TempDir() {
  static int count = 0;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("quillmere-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(count++));
    if (std::filesystem::create_directory(path_)) return;
  }
}
#else
TempDir::TempDir() {
  char name[] = "/tmp/quillmere-test-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = name;
}
#endif

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out buffered write errors; a failed open shows here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace quillmere::test
