// One upload form post on its way to disk, from its body's first byte: the
// HTTP side reads the body into the room this lends it and says how much
// arrived; everything else stays here. Each buffer is parsed where it was
// read (form_reader.hpp) and handed to the upload's disk lane with what was
// found in it, to be written to staged files while the next one is read;
// once the body is complete the parts are stored for the client (or
// removed). Memory stays bounded (a few buffers per upload) whatever the size
// or number of parts, and the disk never holds up the socket or other
// connections. While its socket is silent an upload holds no buffer: what it
// has read goes to the disk, and only the few bytes that may begin a
// delimiter are kept aside for the next one.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "upload/disk_lane.hpp"
#include "upload/form_reader.hpp"
#include "upload/receive_buffers.hpp"
#include "upload/services.hpp"
#include "upload/staging.hpp"
#include "upload/store.hpp"
#include "web/upload_report.hpp"

namespace quillmere::upload {

/// One upload, from its body to its outcome lines. Members are destroyed in
/// reverse order: the lane first, after the jobs still handed to it, so that
/// no job outlives the buffers or the staged files it uses.
class IncomingUpload {
 public:
  /// The size of each receive buffer.
  static constexpr std::size_t buffer_bytes = BufferPool::buffer_bytes;

  /// An upload of a form delimited by `boundary` into the site's folder,
  /// whose coroutine runs on `executor`.
  IncomingUpload(Services& services, boost::asio::any_io_executor executor,
                 std::string_view boundary);

  /// Where the body's next bytes go: room at the end of the receive buffer
  /// being filled, waiting for the disk if the upload's buffers are all in
  /// use. Never empty.
  boost::asio::awaitable<std::span<char>> room();

  /// Says that `count` bytes were read to the start of the last room, and
  /// whether the body is complete with them; returns the verdict so far,
  /// once the form has a turn if its parts make it more than an ordinary one
  /// (see part_budget.hpp). Call room() again only while it is `reading`.
  boost::asio::awaitable<FormVerdict> arrived(std::size_t count, bool body_complete);

  /// Stages what the last buffer holds and stores the staged parts for
  /// `request` once the steps before are done, logs an outcome line for each
  /// and returns the lines. Only after a verdict of `complete`.
  boost::asio::awaitable<web::UploadReport> commit(const UploadRequest& request);

  /// Says that the socket has fallen silent: what the buffer being filled
  /// holds is read and handed to the disk, and every buffer goes back to the
  /// pool once the disk is done with it. Returns the verdict so far; call
  /// room() again only while it is `reading`.
  boost::asio::awaitable<FormVerdict> go_quiet();

  /// Whether a buffer is being filled: if not, room() takes one, and the
  /// caller should first wait until there are bytes to put in it.
  bool holds_room() const { return current_ != nullptr; }

  /// Whether other uploads wait for a buffer, so that this one should give
  /// its buffers back as soon as it has nothing to read.
  bool others_waiting() const { return buffers_.others_waiting(); }

  /// Removes whatever was staged, on the lane after the jobs before; the
  /// destructors do the same on the calling thread when neither this nor
  /// commit() ran.
  boost::asio::awaitable<void> abort();

 private:
  boost::asio::awaitable<void> read_form();
  void hand_over();
  void set_aside_unread();

  Services& services_;
  UploadStaging staging_;
  ReceiveBuffers buffers_;
  DiskLane lane_;
  FormReader form_;
  DiskSteps steps_;           ///< found in the buffer being filled
  char* current_ = nullptr;   ///< the buffer being filled
  std::size_t held_ = 0;      ///< bytes at its start
  std::size_t used_ = 0;      ///< of those, the ones the form has read
  bool handed_over_ = false;  ///< current_ went to the lane: room() takes another
  /// The end of the last buffer that the form could not read yet (it may
  /// begin a delimiter, so it is shorter than one), waiting for the next.
  std::string unread_;
};

}  // namespace quillmere::upload
