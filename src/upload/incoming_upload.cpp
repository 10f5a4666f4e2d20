#include "upload/incoming_upload.hpp"

#include <cstring>

namespace quillmere::upload {

IncomingUpload::IncomingUpload(Services& services, boost::asio::any_io_executor executor,
                               std::string_view boundary)
    : services_(services),
      staging_(services.site.target_dir, services.descriptors),
      buffers_(services.buffers),
      lane_(services.work, executor),
      form_(boundary, services.parts) {}

boost::asio::awaitable<std::span<char>> IncomingUpload::room() {
  if (handed_over_) set_aside_unread();
  if (!current_) {
    // The buffer may come only after the last one went back to the pool.
    current_ = co_await buffers_.take(lane_);
    std::memcpy(current_, unread_.data(), unread_.size());
    held_ = unread_.size();
    unread_.clear();
  }
  co_return std::span<char>(current_ + held_, buffer_bytes - held_);
}

// The unparsed end may begin a delimiter: it goes first into the next buffer
// (which may be the same one, back from the lane).
void IncomingUpload::set_aside_unread() {
  unread_.assign(current_ + used_, held_ - used_);
  current_ = nullptr;
  held_ = 0;
  used_ = 0;
  handed_over_ = false;
}

boost::asio::awaitable<FormVerdict> IncomingUpload::go_quiet() {
  if (current_ && !handed_over_) {
    co_await read_form();
    if (form_.verdict() != FormVerdict::reading) co_return form_.verdict();
    if (!steps_.empty()) hand_over();
  }
  if (current_) set_aside_unread();
  co_await buffers_.give_back_all(lane_);
  co_return FormVerdict::reading;
}

boost::asio::awaitable<FormVerdict> IncomingUpload::arrived(std::size_t count, bool body_complete) {
  held_ += count;
  // Parsed only once the buffer is full (or the body complete), so that
  // each hand-over to the lane carries as much as it can.
  if (held_ < buffer_bytes && !body_complete) co_return FormVerdict::reading;
  co_await read_form();
  if (form_.verdict() != FormVerdict::reading) co_return form_.verdict();
  // A full buffer of which nothing can be used holds no form.
  if (used_ == 0 && held_ == buffer_bytes) co_return FormVerdict::malformed;
  // The last steps of a complete form go to the lane with the commit.
  if (body_complete) co_return form_.at_end();
  if (!steps_.empty()) hand_over();
  if (!handed_over_) {
    std::memmove(current_, current_ + used_, held_ - used_);
    held_ -= used_;
  }
  co_return FormVerdict::reading;
}

boost::asio::awaitable<void> IncomingUpload::read_form() {
  used_ = form_.read(std::string_view(current_, held_), steps_);
  while (form_.wants_turn()) {
    // The socket is not read meanwhile; what was found so far waits here.
    co_await services_.parts.take_turn();
    form_.turn_taken(steps_);
    used_ += form_.read(std::string_view(current_ + used_, held_ - used_), steps_);
  }
}

void IncomingUpload::hand_over() {
  buffers_.hand_over(lane_, current_, [this, steps = std::move(steps_)] { staging_.apply(steps); });
  steps_.clear();
  handed_over_ = true;
}

boost::asio::awaitable<web::UploadReport> IncomingUpload::commit(const UploadRequest& request) {
  // Staging the last buffer, syncing, renaming and logging run on the lane,
  // after the writes before.
  web::UploadReport upload_report;
  lane_.submit([&] {
    staging_.apply(steps_);
    upload_report =
        upload(services_.site, request, staging_.parts(), staging_.open_files(), services_.events);
  });
  // What is left staged is removed on the lane too, also when a step before
  // failed: then nothing was stored, and the failure is rethrown here.
  co_await lane_.clean_up([this] { staging_.release(); });
  co_return upload_report;
}

boost::asio::awaitable<void> IncomingUpload::abort() {
  // Removing what was staged is disk work too.
  co_await lane_.clean_up([this] { staging_.release(); });
}

}  // namespace quillmere::upload
