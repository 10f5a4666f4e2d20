#include "upload/staging.hpp"

namespace quillmere::upload {
namespace {

// Complete parts of one upload that keep their descriptors: an upload of no
// more parts is synced file by file, which needs them open.
constexpr std::size_t max_kept_open = 8;

}  // namespace

void UploadStaging::apply(std::vector<DiskStep>& steps) {
  for (DiskStep& step : steps) {
    switch (step.kind) {
      case DiskStep::Kind::begin:
        begin(std::move(step.filename));
        break;
      case DiskStep::Kind::data:
        write(step.data);
        break;
      case DiskStep::Kind::end:
        end();
        break;
    }
  }
}

void UploadStaging::begin(std::string filename) {
  FilePart& part = files_.emplace_back();
  part.filename = std::move(filename);
  current_ = &part;
  budget_.take();
  ++taken_;
  std::error_code ec;
  platform::StagedFile staged =
      platform::StagedFile::create(target_dir_, web::make_staging_name(), ec);
  if (ec) {
    part.error = ec;
    budget_.give_back(1);
    --taken_;
  } else {
    part.content.emplace(std::move(staged));
  }
}

void UploadStaging::write(std::string_view data) {
  if (!current_ || !current_->content) return;
  if (std::error_code ec = current_->content->write(data)) {
    current_->error = ec;
    current_->content.reset();  // its data is lost; the part will fail
    budget_.give_back(1);
    --taken_;
  }
}

void UploadStaging::end() {
  FilePart* part = std::exchange(current_, nullptr);
  if (!part || !part->content) return;
  if (kept_open_ < max_kept_open && budget_.may_keep()) {
    ++kept_open_;
    return;
  }
  if (std::error_code ec = part->content->park()) {
    part->error = ec;
    part->content.reset();
  }
  budget_.give_back(1);
  --taken_;
}

void UploadStaging::release() {
  files_.clear();
  current_ = nullptr;
  kept_open_ = 0;
  budget_.give_back(std::exchange(taken_, 0));
}

}  // namespace quillmere::upload
