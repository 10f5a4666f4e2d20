// Storing the staged file parts of one upload form post, in request order,
// and logging one outcome line for each: the handler `upload`. What the
// parts wait in until then is the staging room's (staging.hpp).
#pragma once

#include <string>

#include "log/event_log.hpp"
#include "upload/staging.hpp"
#include "web/site.hpp"
#include "web/upload_report.hpp"

namespace quillmere::upload {

/// What `upload` takes from the request itself.
struct UploadRequest {
  std::string client_ip;
};

/// Stores every named part in the target folder, in request order, logs one
/// outcome line per part in `events` and returns the lines. Each file name is
/// moved from its part into the report, and the parts are consumed as they
/// are stored; files left in `open` are discarded.
web::UploadReport upload(const web::Site& site, const UploadRequest& request, StagedParts& parts,
                         OpenStagedFiles& open, logger::EventLog& events);

}  // namespace quillmere::upload
