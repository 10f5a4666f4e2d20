// What the handlers of every connection share: the site, fixed at start-up,
// and the server's services, lent to each request.
#pragma once

#include "log/access_log.hpp"
#include "log/error_stream.hpp"
#include "upload/services.hpp"
#include "web/site.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::http {

struct Services {
  const web::Site& site;
  work::BlockingWork& work;
  upload::Services& uploads;
  logger::AccessLog& access;
  logger::ErrorStream& errors;
};

}  // namespace quillmere::http
