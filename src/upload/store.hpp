// Storing the staged file parts of one upload form post, in request order,
// and logging one outcome line for each.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <system_error>

#include "log/event_log.hpp"
#include "platform/staged_file.hpp"
#include "web/site.hpp"
#include "web/upload_report.hpp"

namespace quillmere::upload {

/// What `upload` takes from the request itself.
struct UploadRequest {
  std::string client_ip;
};

/// One file part of the form field "files", already received in full.
struct FilePart {
  std::string filename;                         ///< the client's file name as sent (may be empty)
  std::optional<platform::StagedFile> content;  ///< the received bytes, unless staging failed
  std::error_code error;  ///< why the content could not be staged, if it could not
};

/// The file parts of one request, in request order; a deque, so that a part
/// stays where it is while more are added.
using FileParts = std::deque<FilePart>;

/// Stores every named part in the target folder, in request order, logs one
/// outcome line per part in `events` and returns the lines. Each file name is
/// moved from its part into the report.
web::UploadReport upload(const web::Site& site, const UploadRequest& request, FileParts& files,
                         logger::EventLog& events);

}  // namespace quillmere::upload
