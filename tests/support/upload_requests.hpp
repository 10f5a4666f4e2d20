// Upload form posts and the answers, files and records they lead to, for
// the session tables (support/session_table.hpp).
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/form_body.hpp"
#include "support/pages.hpp"
#include "support/session_table.hpp"

namespace quillmere::test {

/// The largest text value a form may hold; one byte more is refused.
inline constexpr std::size_t text_value_limit = 1u << 20;
/// Several MiB and no multiple of any buffer size, so every chunk seam shows.
inline constexpr std::size_t binary_size = (3u << 20) + 777;
/// Gap between delimiter look-alikes in the binary content; odd, so that they
/// fall at ever new offsets of the server's reads.
inline constexpr std::size_t trap_spacing = (64u << 10) + 13;
/// Chunk sizes of a chunked body, cycled; small and odd to cut it everywhere.
inline constexpr std::size_t chunk_sizes[] = {1, 7, 64, 1000, 4093};

/// The files before, with `added` stored beside them (or over them).
inline Files before_and(const Files& added) {
  Files files = files_before();
  for (const auto& [name, content] : added) files[name] = content;
  return files;
}

/// `body` in chunked transfer coding, cut by chunk_sizes.
inline std::string chunked(const std::string& body) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t at = 0; at < body.size(); ++i) {
    const std::size_t n = std::min(chunk_sizes[i % std::size(chunk_sizes)], body.size() - at);
    char size_line[24];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    out += size_line + body.substr(at, n) + "\r\n";
    at += n;
  }
  return out + "0\r\n\r\n";
}

/// Pseudo-random bytes holding delimiter look-alikes that must be taken as
/// content: "--boundary" without the CRLF before it, CRLF and a boundary cut
/// short, and such a cut-short delimiter right at the end.
inline std::string binary_content(std::size_t size) {
  std::mt19937 random(20240709);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string boundary(form_boundary);
  const std::string traps[] = {"--" + boundary, "\r\n--" + boundary.substr(0, boundary.size() - 1),
                               "\r\n--", "\r\n", "\r\n-"};
  std::size_t i = 0;
  for (std::size_t at = 0; at + trap_spacing < size; at += trap_spacing) {
    const std::string& trap = traps[i++ % std::size(traps)];
    bytes.replace(at, trap.size(), trap);
  }
  const std::string last = "\r\n--" + boundary.substr(0, 5);
  bytes.replace(size - last.size(), last.size(), last);
  return bytes;
}

/// "FAIL: name → {drop}/name (from 127.0.0.1) (why)".
inline std::string failed_line(const std::string& name, const std::string& dest,
                               const std::string& why) {
  return "FAIL: " + name + arrow + drop_token + "/" + dest + " (from 127.0.0.1) (" + why + ")";
}

/// The upload's answer: its report page, streamed without a length.
inline Expected report(const std::vector<std::string>& lines) {
  return {200,
          {{"Content-Type", "text/html; charset=utf-8"},
           {"Cache-Control", "no-store"},
           {"Transfer-Encoding", "chunked"},
           {"Content-Length", std::nullopt},
           {"Connection", std::nullopt}},
          upload_report_page(lines)};
}

/// A plain-text answer of `status` with `text`, closing the connection.
inline Expected text_answer(unsigned status, std::string text) {
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}},
          text + "\n"};
}

/// The answers to a malformed request and to a foreign host or site, and
/// the interim 100.
inline const Expected bad_request =
    text_answer(400, "Bad request: the request is malformed or incomplete.");
inline const Expected forbidden =
    text_answer(403, "Forbidden: this server only answers its own pages on this computer.");
inline const Expected continue_answer{100, {{"Content-Length", std::nullopt}}, ""};

/// `lines` as INFO records.
inline std::vector<std::string> info(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (const std::string& line : lines) records.push_back("[INFO] " + line);
  return records;
}

/// A POST /upload of `body` with `extra` header lines after the framing.
inline std::string post(const std::string& body, std::string_view extra = {}) {
  return form_head(body.size(), extra) + body;
}

/// A POST /upload of `body` in chunks.
inline std::string chunked_post(const std::string& body, std::string_view codings = "chunked") {
  return request("POST", "/upload",
                 "Content-Type: " + form_content_type() +
                     "\r\nTransfer-Encoding: " + std::string(codings) + "\r\n") +
         chunked(body);
}

/// A form of one file, b.txt, and the folder it leaves.
inline const std::string one_file = form_body({file_part("b.txt", "bravo")});
inline const Files one_file_after = before_and({{"b.txt", "bravo"}});

/// `request` as HTTP/1.0.
inline std::string http10(std::string request) {
  request.replace(request.find("HTTP/1.1"), 8, "HTTP/1.0");
  return request;
}

}  // namespace quillmere::test
