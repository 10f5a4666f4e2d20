// How fast the multipart parser moves file content: the upload path runs at
// disk speed only if the parser does not become the bottleneck.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "upload/multipart_parser.hpp"

namespace {

using quillmere::upload::MultipartParser;

constexpr std::string_view boundary = "----quillmereBenchBoundary7MA4YWxkTrZu0gW";

std::string make_body(std::size_t content_bytes, char filler) {
  std::string body = "--" + std::string(boundary) +
                     "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"big.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n";
  body.append(content_bytes, filler);
  body += "\r\n--" + std::string(boundary) + "--\r\n";
  return body;
}

// Feeds the body in chunks the way the upload receiver does.
void parse_in_chunks(benchmark::State& state, const std::string& body) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    MultipartParser parser(boundary);
    std::string held;
    std::size_t content = 0;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      held.append(body, at, chunk);
      std::string_view input = held;
      for (;;) {
        MultipartParser::Step step = parser.parse(input);
        input.remove_prefix(step.consumed);
        if (step.status == MultipartParser::Status::part_data) content += step.data.size();
        if (step.status == MultipartParser::Status::need_more ||
            step.status == MultipartParser::Status::done ||
            step.status == MultipartParser::Status::bad) {
          break;
        }
      }
      held.erase(0, held.size() - input.size());
    }
    benchmark::DoNotOptimize(content);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void plain_content(benchmark::State& state) {
  static const std::string body = make_body(64 << 20, 'x');
  parse_in_chunks(state, body);
}

// Random bytes, as most uploaded files look to the parser: one byte in 256
// is a CR, where a search for the delimiter's first byte stops.
void random_content(benchmark::State& state) {
  static const std::string body = [] {
    std::string content(64 << 20, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15u;
    for (char& c : content) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x >> 56);
    }
    std::string body = make_body(0, 'x');
    body.insert(body.find("\r\n\r\n") + 4, content);
    return body;
  }();
  parse_in_chunks(state, body);
}

// Content full of CR LF pairs makes the delimiter search stop often.
void line_heavy_content(benchmark::State& state) {
  static const std::string body = [] {
    std::string lines;
    while (lines.size() < (16u << 20)) lines += "--\r\n-- some text line\r\n";
    std::string body = make_body(0, 'x');
    body.insert(body.find("\r\n\r\n") + 4, lines);
    return body;
  }();
  parse_in_chunks(state, body);
}

}  // namespace

BENCHMARK(plain_content)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(random_content)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(line_heavy_content)->Arg(512 << 10)->Unit(benchmark::kMillisecond);
