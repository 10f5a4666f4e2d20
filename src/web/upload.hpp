// Storing the files of one upload form post and reporting each outcome.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/staged_file.hpp"
#include "web/site.hpp"

namespace quillmere::web {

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

/// Stores every named part in the target folder, in request order, logs one
/// outcome line per part and returns the "Upload Report" page.
std::string upload(const Site& site, const UploadRequest& request, std::vector<FilePart>& files);

}  // namespace quillmere::web
