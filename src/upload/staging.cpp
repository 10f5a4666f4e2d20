#include "upload/staging.hpp"

#include <exception>

#include "web/part_names.hpp"
#include "web/staging_name.hpp"

namespace quillmere::upload {
namespace {

// Complete parts of one upload that keep their descriptors: an upload of no
// more parts is synced file by file, which needs them open.
constexpr std::size_t max_kept_open = 8;
static_assert(max_kept_open + 1 == OpenStagedFiles::slots, "the kept parts and the arriving one");

}  // namespace

std::uint8_t OpenStagedFiles::put(platform::StagedFile file) {
  for (std::uint8_t slot = 0; slot < slots; ++slot) {
    if (!files_[slot]) {
      files_[slot].emplace(std::move(file));
      return slot;
    }
  }
  std::terminate();  // more open parts than an upload keeps
}

platform::StagedFile OpenStagedFiles::take(std::uint8_t slot) {
  platform::StagedFile file = std::move(*files_[slot]);
  files_[slot].reset();
  return file;
}

void OpenStagedFiles::clear() {
  for (auto& file : files_) file.reset();
}

void DiskSteps::begin(std::string_view filename) {
  // A part's header, and so its name, is far shorter than 4 GiB.
  steps_.push_back({{}, static_cast<std::uint32_t>(filename.size()), Kind::begin});
  names_ += filename;
}

void DiskSteps::data(std::string_view bytes) {
  steps_.push_back({bytes, 0, Kind::data});
}

void DiskSteps::end() {
  steps_.push_back({{}, 0, Kind::end});
}

void DiskSteps::clear() {
  steps_.clear();
  names_.clear();
}

void UploadStaging::apply(const DiskSteps& steps) {
  std::string_view names = steps.names_;
  for (const DiskSteps::Step& step : steps.steps_) {
    switch (step.kind) {
      case DiskSteps::Kind::begin:
        begin(std::string(names.substr(0, step.name_size)));
        names.remove_prefix(step.name_size);
        break;
      case DiskSteps::Kind::data:
        write(step.data);
        break;
      case DiskSteps::Kind::end:
        end();
        break;
    }
  }
}

void UploadStaging::begin(std::string filename) {
  // Named once, now: what its content waits under, and what it will be
  // stored as.
  const web::PartNames names = web::name_part(filename);
  StagedPart& part = parts_.emplace_back();
  part.filename = std::move(filename);
  part.staging = names.staging;
  part.may_store = names.may_store;
  part.destination_at = names.destination_at;
  current_ = &part;
  budget_.take();
  ++taken_;
  std::error_code ec;
  platform::StagedFile staged = platform::StagedFile::create(target_dir_, names.staging_name, ec);
  if (ec) {
    part.error = ec;
    budget_.give_back(1);
    --taken_;
  } else {
    part.slot = open_.put(std::move(staged));
    part.content = StagedPart::Content::open;
  }
}

void UploadStaging::write(std::string_view data) {
  if (!current_ || current_->content != StagedPart::Content::open) return;
  if (std::error_code ec = open_.at(current_->slot).write(data)) {
    current_->error = ec;
    open_.take(current_->slot);  // its data is lost; the part will fail
    current_->content = StagedPart::Content::lost;
    budget_.give_back(1);
    --taken_;
  }
}

void UploadStaging::end() {
  StagedPart* part = std::exchange(current_, nullptr);
  if (!part || part->content != StagedPart::Content::open) return;
  if (kept_open_ < max_kept_open && budget_.may_keep()) {
    ++kept_open_;
    return;
  }
  platform::StagedFile file = open_.take(part->slot);
  if (std::error_code ec = file.park()) {
    part->error = ec;
    part->content = StagedPart::Content::lost;  // discarded with `file`
  } else {
    part->content = StagedPart::Content::parked;
  }
  budget_.give_back(1);
  --taken_;
}

void UploadStaging::release() {
  for (const StagedPart& part : parts_) {
    if (part.content == StagedPart::Content::parked) {
      // Taken up by its name only to be discarded.
      platform::StagedFile::parked(target_dir_, web::staging_name(part.staging));
    }
  }
  parts_.clear();
  parts_.shrink_to_fit();
  open_.clear();
  current_ = nullptr;
  kept_open_ = 0;
  budget_.give_back(std::exchange(taken_, 0));
}

}  // namespace quillmere::upload
