#include "upload/form_reader.hpp"

#include <string>

#include "web/upload_report.hpp"

namespace quillmere::upload {
namespace {

constexpr std::string_view files_field = "files";

}  // namespace

std::uint64_t part_bookkeeping_bytes(std::string_view filename) {
  // A name that does not fit in a string's own place takes a block of its
  // own; the allocator rounds it up to 16 bytes and keeps 8 for itself.
  const std::string in_place;
  const std::uint64_t name =
      filename.size() <= in_place.capacity() ? 0 : (filename.size() + 1 + 8 + 15) / 16 * 16;
  return sizeof(StagedPart) + sizeof(web::Outcome) + name;
}

FormReader::~FormReader() {
  if (has_turn_) {
    budget_.give_back_turn();
  } else {
    budget_.give_back(bookkeeping_);
  }
}

std::size_t FormReader::read(std::string_view input, DiskSteps& steps) {
  std::size_t used = 0;
  while (verdict_ == FormVerdict::reading && !wants_turn_) {
    MultipartParser::Step step = parser_.parse(input.substr(used));
    used += step.consumed;
    switch (step.status) {
      case MultipartParser::Status::need_more:
        return used;
      case MultipartParser::Status::part_begin:
        begin(parser_.header(), steps);
        break;
      case MultipartParser::Status::part_data:
        data(step.data, steps);
        break;
      case MultipartParser::Status::part_end:
        end(steps);
        break;
      case MultipartParser::Status::done:
        done_ = true;
        return input.size();  // the rest is epilogue
      case MultipartParser::Status::bad:
        verdict_ = FormVerdict::malformed;
        break;
    }
  }
  return used;
}

FormVerdict FormReader::at_end() const {
  if (verdict_ != FormVerdict::reading) return verdict_;
  if (!done_) return FormVerdict::malformed;  // cut short
  return saw_file_part_ ? FormVerdict::complete : FormVerdict::no_files_field;
}

void FormReader::begin(const PartHeader& header, DiskSteps& steps) {
  in_file_ = false;
  in_text_part_ = !header.has_filename;
  text_bytes_ = 0;
  if (header.name != files_field) return;
  if (!header.has_filename) {
    verdict_ = FormVerdict::text_in_files;  // "files" must hold files
    return;
  }
  saw_file_part_ = true;
  if (header.filename.empty()) return;  // no file chosen: nothing to keep
  // Counted here, before the part reaches the disk: a request that would
  // hold too much for its parts, or find too little left of what ordinary
  // forms share, is refused before it takes the memory.
  const std::uint64_t cost = part_bookkeeping_bytes(header.filename);
  if (!has_turn_ && bookkeeping_ + cost > PartBudget::ordinary_form_bytes) {
    wants_turn_ = true;  // the part begins once the form holds a turn
    return;
  }
  if (bookkeeping_ + cost > max_part_bookkeeping_bytes || (!has_turn_ && !budget_.try_take(cost))) {
    verdict_ = FormVerdict::too_many_parts;
    return;
  }
  bookkeeping_ += cost;
  steps.begin(header.filename);
  in_file_ = true;
}

void FormReader::turn_taken(DiskSteps& steps) {
  // What the form holds now counts in its turn.
  budget_.give_back(bookkeeping_);
  has_turn_ = true;
  wants_turn_ = false;
  begin(parser_.header(), steps);
}

void FormReader::data(std::string_view bytes, DiskSteps& steps) {
  if (in_text_part_) {
    text_bytes_ += bytes.size();
    if (text_bytes_ > max_text_value_bytes) verdict_ = FormVerdict::value_too_large;
    return;
  }
  if (in_file_) steps.data(bytes);
}

void FormReader::end(DiskSteps& steps) {
  if (in_file_) steps.end();
  in_file_ = false;
}

}  // namespace quillmere::upload
