// Writes one multipart/form-data request body with COUNT file parts of SIZE
// bytes each in the field "files", for benchmarks that send many files in one
// POST: building the body once keeps the client's own cost out of the timing.
//   multipart_body OUT COUNT SIZE NAME
// A single part is named NAME; several are NAME-000000, NAME-000001, ...
// Prints the Content-Type to send the body with.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* boundary = "quillmere-bench-5f0c2a9e71d4";

// Letters and digits only: content can hold neither a line break nor the
// boundary, so every part ends where the body says.
std::vector<char> part_content(std::size_t size) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<char> content(size);
  unsigned state = 12345;
  for (char& c : content) {
    state = state * 1103515245u + 12345u;
    c = alphabet[(state >> 16) % (sizeof alphabet - 1)];
  }
  return content;
}

std::string part_name(const std::string& name, unsigned long index, unsigned long count) {
  if (count == 1) return name;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-%06lu", index);
  return name + suffix;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUT COUNT SIZE NAME\n", argv[0]);
    return 2;
  }
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  const std::vector<char> content = part_content(std::strtoul(argv[3], nullptr, 10));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  for (unsigned long i = 0; i < count; ++i) {
    std::fprintf(out,
                 "--%s\r\nContent-Disposition: form-data; name=\"files\"; filename=\"%s\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n",
                 boundary, part_name(argv[4], i, count).c_str());
    std::fwrite(content.data(), 1, content.size(), out);
    std::fputs("\r\n", out);
  }
  std::fprintf(out, "--%s--\r\n", boundary);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("multipart/form-data; boundary=%s\n", boundary);
  return 0;
}
