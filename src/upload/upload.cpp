#include "upload/upload.hpp"

namespace quillmere::upload {

Upload::Upload(const web::Site& site, Services& services, boost::asio::any_io_executor executor)
    : site_(site),
      events_(services.events),
      staging_(site.target_dir, services.descriptors),
      buffers_(services.buffers),
      lane_(services.work, executor) {}

void Upload::hand_over(char* buffer, DiskSteps steps) {
  buffers_.hand_over(lane_, buffer, [this, steps = std::move(steps)] { staging_.apply(steps); });
}

boost::asio::awaitable<web::UploadReport> Upload::commit(const UploadRequest& request) {
  // Syncing, renaming and logging run on the lane, after the last writes.
  web::UploadReport report;
  co_await lane_.run([&] {
    report = upload(site_, request, staging_.parts(), staging_.open_files(), events_);
    staging_.release();
  });
  co_return report;
}

boost::asio::awaitable<void> Upload::abort() {
  // Removing what was staged is disk work too.
  co_await lane_.run([this] { staging_.release(); });
}

}  // namespace quillmere::upload
