// quillmere: drop files into one folder from a browser on this computer.
// Takes no arguments (only --help and --version are answered); settings come
// from config.ini in the working directory.
#include <string_view>
#include <vector>

#include "startup/command_line.hpp"
#include "startup/startup.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<int> status = quillmere::startup::answer_command_line(args)) return *status;
  return quillmere::startup::run();
}
