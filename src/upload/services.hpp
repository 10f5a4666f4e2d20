// What every request shares, owned by the server and lent to each: the site,
// fixed at start-up, and the server's services. It lives here, the lowest
// folder that sees every one of them, so that the HTTP side and the upload
// are lent the same bundle.
#pragma once

#include "log/access_log.hpp"
#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "upload/buffer_pool.hpp"
#include "upload/descriptor_budget.hpp"
#include "upload/part_budget.hpp"
#include "web/site.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::upload {

struct Services {
  const web::Site& site;
  work::BlockingWork& work;
  DescriptorBudget& descriptors;  ///< for the uploads' staged files
  BufferPool& buffers;            ///< for the uploads' receive buffers
  PartBudget& parts;              ///< for what the uploads hold of their parts
  logger::EventLog& events;
  logger::AccessLog& access;
  logger::ErrorStream& errors;
};

}  // namespace quillmere::upload
