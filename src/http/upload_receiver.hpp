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
#include "http/receive_buffers.hpp"
#include "http/upload_staging.hpp"

namespace quillmere::http {

/// Whether a received upload body was accepted.
struct ReceivedUpload {
  bhttp::status refusal = bhttp::status::ok;  ///< ok when the body was accepted
  bool client_gone = false;         ///< the connection broke or stalled; nothing can be answered
  boost::system::error_code cause;  ///< why the body could not be read, when it could not
  bool no_files_field = false;      ///< a whole form without the field "files"
};

/// The disk side of one upload. Members are destroyed in reverse order: the
/// worker first, after the jobs still handed to it, so that no job outlives
/// the buffers or the staged files it uses.
struct UploadDisk {
  UploadDisk(std::string target_dir, asio::any_io_executor executor)
      : staging(std::move(target_dir)), worker(executor) {}

  UploadStaging staging;
  ReceiveBuffers buffers;
  DiskWorker worker;
};

/// Reads the rest of the body of a request whose header `parser` has read,
/// handing its file parts to `disk`'s worker to be staged. The worker may
/// still be writing when this returns: later jobs run after those.
asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser, const std::string& boundary,
                                               UploadDisk& disk);

}  // namespace quillmere::http
