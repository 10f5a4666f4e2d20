// A fresh folder for a Windows platform test, named outside every ANSI code
// page so that only wide-character calls can reach what it holds.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace quillmere::platform::test {

class WindowsFolder {
 public:
  WindowsFolder() {
    static int count = 0;
    path_ = std::filesystem::temp_directory_path() /
            std::filesystem::path(
                u8"quillmere-\u65e5\u672c-" +
                std::u8string(reinterpret_cast<const char8_t*>(
                    std::to_string(::GetCurrentProcessId() * 100 + count++).c_str())));
    std::filesystem::create_directories(path_);
  }
  ~WindowsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WindowsFolder(const WindowsFolder&) = delete;
  WindowsFolder& operator=(const WindowsFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder as the server holds it: UTF-8.
  std::string utf8() const {
    const std::u8string text = path_.u8string();
    return std::string(text.begin(), text.end());
  }
  /// `name` (UTF-8) inside the folder.
  std::filesystem::path operator/(std::string_view name) const {
    return path_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
  }

  /// The UTF-8 names the folder holds, hidden ones included.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::u8string name = entry.path().filename().u8string();
      out.emplace(name.begin(), name.end());
    }
    return out;
  }

  void write(std::string_view name, std::string_view bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }

  std::string read(std::string_view name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quillmere::platform::test
