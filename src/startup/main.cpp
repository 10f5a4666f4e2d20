// quillmere: drop files into one folder from a browser on this computer.
// Takes no arguments; settings come from config.ini in the working directory.
#include "startup/startup.hpp"

int main() {
  return quillmere::startup::run();
}
