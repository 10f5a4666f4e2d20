// One upload form post on its way to disk, as the HTTP side sees it: take a
// receive buffer, read into it, hand it over with what the multipart parser
// found in it, and once the body is complete commit the parts for the
// client (or abort). Everything behind that stays here: the receive buffers,
// the upload's disk lane, staging and parked parts, the descriptor budget,
// the sync and publish policy and the outcome lines it logs.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <vector>

#include "upload/disk_lane.hpp"
#include "upload/receive_buffers.hpp"
#include "upload/services.hpp"
#include "upload/staging.hpp"
#include "upload/store.hpp"
#include "web/site.hpp"
#include "web/upload_report.hpp"

namespace quillmere::upload {

/// The disk side of one upload. Members are destroyed in reverse order: the
/// lane first, after the jobs still handed to it, so that no job outlives
/// the buffers or the staged files it uses.
class Upload {
 public:
  /// The size of each receive buffer.
  static constexpr std::size_t buffer_bytes = BufferPool::buffer_bytes;

  /// An upload into `site`'s folder whose coroutine runs on `executor`.
  Upload(const web::Site& site, Services& services, boost::asio::any_io_executor executor);

  /// A buffer of buffer_bytes to read into, waiting for the disk if the
  /// upload's buffers are all in use.
  boost::asio::awaitable<char*> take_buffer() { return buffers_.take(lane_); }

  /// Hands `buffer` over with the steps found in it (they point into it); the
  /// buffer comes back to take_buffer once they are carried out.
  void hand_over(char* buffer, DiskSteps steps);

  /// Stores the staged parts for `request` once the last steps are done,
  /// logs an outcome line for each and returns the lines.
  boost::asio::awaitable<web::UploadReport> commit(const UploadRequest& request);

  /// Removes whatever was staged.
  boost::asio::awaitable<void> abort();

 private:
  const web::Site& site_;
  logger::EventLog& events_;
  UploadStaging staging_;
  ReceiveBuffers buffers_;
  DiskLane lane_;
};

}  // namespace quillmere::upload
