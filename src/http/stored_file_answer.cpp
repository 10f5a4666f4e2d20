#include "http/stored_file_answer.hpp"

#include <string>

#include "http/embedding_rules.hpp"
#include "http/mime_types.hpp"
#include "platform/file.hpp"

namespace quillmere::http {

FileAnswer stored_file_answer(const Request& request, const StoredFileFacts& file,
                              bool keep_alive) {
  const std::uint64_t size = file.stamp.size;
  const std::string etag = make_etag(file.stamp);
  const std::time_t mtime = static_cast<std::time_t>(file.stamp.mtime_ns / 1'000'000'000);
  FileAnswer answer{{bhttp::status::ok, request.version()}, 0, size};
  auto& res = answer.header;
  res.keep_alive(keep_alive && request.keep_alive());
  res.set(bhttp::field::etag, etag);
  res.set(bhttp::field::last_modified, http_date(mtime));
  res.set(bhttp::field::accept_ranges, "bytes");
  res.set("X-Content-Type-Options", "nosniff");
  forbid_embedding(res, Sandbox::yes);

  if (not_modified(request[bhttp::field::if_none_match], request[bhttp::field::if_modified_since],
                   etag, mtime)) {
    res.result(bhttp::status::not_modified);
    answer.length = 0;
    return answer;
  }
  RangeDecision range = decide_range(request[bhttp::field::range], request[bhttp::field::if_range],
                                     etag, mtime, size);
  res.set(bhttp::field::content_type, mime_type(file.relative));
  if (range.kind == RangeDecision::unsatisfiable) {
    res.result(bhttp::status::range_not_satisfiable);
    res.set(bhttp::field::content_range, "bytes */" + std::to_string(size));
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    answer.length = 0;
  } else if (range.kind == RangeDecision::partial) {
    res.result(bhttp::status::partial_content);
    res.set(bhttp::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                             std::to_string(range.last) + "/" +
                                             std::to_string(size));
    answer.first = range.first;
    answer.length = range.last - range.first + 1;
  }
  res.content_length(answer.length);
  if (request.method() == bhttp::verb::head) answer.length = 0;
  return answer;
}

bhttp::status no_stored_file_status(const std::error_code& ec) {
  if (!ec) return bhttp::status::not_found;
  switch (platform::error_kind(ec)) {
    case platform::ErrorKind::no_such_entry:
      return bhttp::status::not_found;
    case platform::ErrorKind::out_of_resources:
      // Another moment, with a descriptor or memory free again, may serve it.
      return bhttp::status::service_unavailable;
    case platform::ErrorKind::other:
      break;
  }
  return bhttp::status::internal_server_error;
}

}  // namespace quillmere::http
