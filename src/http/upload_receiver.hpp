// Reading an upload form post. The body is read in large reads straight into
// a few receive buffers of the upload's own, parsed there by the multipart
// parser, and each stretch is handed to the upload's disk worker, which
// writes the file parts of "files" to staged files while the next stretch
// arrives. Memory stays bounded (a few buffers per upload) whatever the size
// or number of parts, and the disk never holds up the socket or other
// connections.
#pragma once

#include <string>

#include "http/beast.hpp"
#include "http/disk_worker.hpp"
#include "http/upload_staging.hpp"

namespace quillmere::http {

/// Whether a received upload body was accepted.
struct ReceivedUpload {
  bhttp::status refusal = bhttp::status::ok;  ///< ok when the body was accepted
  bool client_gone = false;  ///< the connection broke or stalled; nothing can be answered
};

/// Reads the rest of the body of a request whose header `parser` has read,
/// staging its file parts through `staging` on `worker`. When it returns,
/// every job it handed to the worker has finished.
asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser, const std::string& boundary,
                                               DiskWorker& worker, UploadStaging& staging);

}  // namespace quillmere::http
