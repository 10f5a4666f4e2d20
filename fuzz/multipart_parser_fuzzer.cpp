// The multipart parser fed one body twice: whole, and cut into chunks whose
// sizes the input chooses. Both runs must report the same parts (headers and
// content) and end the same way. Every input the parser sees lies in its own
// allocation of exactly its size, so a read past its end is caught.
//
// Input layout: one byte n, then n chunk sizes (each byte + 1, used in turn),
// then the body; the boundary is fixed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "upload/multipart_parser.hpp"

namespace {

using quillmere::upload::MultipartParser;
using Status = MultipartParser::Status;

constexpr std::string_view boundary = "AaB03x";
// More chunk sizes than this add nothing the fuzzer could not find otherwise.
constexpr std::size_t max_chunk_sizes = 16;

struct Part {
  std::string name;
  std::string filename;
  bool has_filename = false;
  std::string content;
  bool ended = false;
  bool operator==(const Part&) const = default;
};

struct Outcome {
  std::vector<Part> parts;
  Status last = Status::need_more;  ///< done, bad, or need_more when the body ran out
  std::string error;
  bool operator==(const Outcome&) const = default;
};

// Parses what `input` holds; returns how many of its bytes were used.
std::size_t feed(MultipartParser& parser, std::string_view input, Outcome& out) {
  std::size_t used = 0;
  // Each step but need_more moves forward; more steps than this is a stall.
  for (std::size_t steps = 0; steps <= 2 * input.size() + 8; ++steps) {
    const MultipartParser::Step step = parser.parse(input.substr(used));
    if (step.consumed > input.size() - used) std::abort();
    const char* begin = input.data() + used;
    used += step.consumed;
    out.last = step.status;
    switch (step.status) {
      case Status::need_more:
        return used;
      case Status::part_begin:
        out.parts.push_back({parser.header().name,
                             parser.header().filename,
                             parser.header().has_filename,
                             {},
                             false});
        break;
      case Status::part_data:
        if (out.parts.empty() || step.data.data() < begin ||
            step.data.data() + step.data.size() > input.data() + used) {
          std::abort();
        }
        out.parts.back().content.append(step.data);
        break;
      case Status::part_end:
        if (out.parts.empty()) std::abort();
        out.parts.back().ended = true;
        break;
      case Status::done:
      case Status::bad:
        out.error = parser.error();
        return input.size();
    }
  }
  std::abort();
}

// Feeds `body` in chunks of the given sizes (all of it at once when there
// are none), passing unused bytes again in front of the next chunk.
Outcome parse_in_chunks(std::string_view body, const std::vector<std::size_t>& sizes) {
  MultipartParser parser(boundary);
  Outcome out;
  std::string held;
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    const std::size_t size = sizes.empty() ? body.size() : sizes[i % sizes.size()];
    const std::string_view chunk = body.substr(at, size);
    at += chunk.size();
    const std::size_t length = held.size() + chunk.size();
    std::unique_ptr<char[]> input(new char[length]);
    std::copy(held.begin(), held.end(), input.get());
    std::copy(chunk.begin(), chunk.end(), input.get() + held.size());
    const std::size_t used = feed(parser, std::string_view(input.get(), length), out);
    if (out.last == Status::done || out.last == Status::bad) break;
    held.assign(input.get() + used, length - used);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(data[0] % (max_chunk_sizes + 1), size - 1);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(data[1 + i] + std::size_t{1});
  const std::string_view body(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  const Outcome whole = parse_in_chunks(body, {});
  const Outcome chunked = parse_in_chunks(body, sizes);
  if (!(whole == chunked)) std::abort();
  return 0;
}
