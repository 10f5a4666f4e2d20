// The Windows build's own text rules, asked by the Linux integration tests
// when they run against quillmere.exe under Wine: how it joins a folder and a
// name, and how it writes UTF-8 text in the ANSI code page. One question a
// line on standard input, one answer a line on standard output, every text
// as "x" and its bytes in hexadecimal, so that any byte passes and an empty
// text is still a word:
//   j xFOLDER xNAME   -> xPATH, the joined path
//   e xTEXT           -> xBYTES, the text in the system's encoding
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/system_text.hpp"
#include "web/path_join.hpp"

namespace {

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 1; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

std::string to_hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex = "x";
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xf];
  }
  return hex;
}

}  // namespace

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream question(line);
    std::string op, first, second;
    question >> op >> first >> second;
    std::string answer;
    if (op == "j") {
      answer = quillmere::web::join_path(from_hex(first), from_hex(second));
    } else if (op == "e") {
      answer = quillmere::platform::encode_system_text(from_hex(first));
    } else {
      return 2;
    }
    std::cout << to_hex(answer) << '\n' << std::flush;
  }
  return 0;
}
