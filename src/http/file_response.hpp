// Sending a stored file's answer: the header, then the file's bytes streamed
// from disk.
#pragma once

#include "http/beast.hpp"
#include "http/sending.hpp"
#include "http/stored_file_answer.hpp"
#include "platform/file.hpp"

namespace quillmere::http {

/// Writes `answer`'s header, then its stretch of `file`.
asio::awaitable<SentSummary> send_file_answer(Stream& stream, const FileAnswer& answer,
                                              platform::NativeFile file);

}  // namespace quillmere::http
