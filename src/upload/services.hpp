// What every upload shares, owned by the server and lent to each upload.
#pragma once

#include "log/event_log.hpp"
#include "upload/buffer_pool.hpp"
#include "upload/descriptor_budget.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::upload {

struct Services {
  work::BlockingWork& work;
  DescriptorBudget& descriptors;
  BufferPool& buffers;
  logger::EventLog& events;
};

}  // namespace quillmere::upload
