// Reading the upload form out of its body, stretch by stretch: the multipart
// parser finds the parts, and the form's rules are applied to them here. The
// field "files" must be there and hold files; a plain field's value is
// counted, never held; and what the named parts would cost the request until
// it is answered is counted, and taken from the budget all requests share
// (a form of many parts waits there for a turn), before any of them reaches
// the disk. Content is never copied: the file parts are described as
// DiskSteps that point into the stretch read, for the staging room to carry
// out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/multipart_parser.hpp"
#include "upload/part_budget.hpp"
#include "upload/staging.hpp"

namespace quillmere::upload {

/// What the body of an upload form post comes to, as far as it has been read.
enum class FormVerdict : std::uint8_t {
  reading,          ///< nothing wrong so far: the form goes on
  complete,         ///< the whole form arrived, and its field "files" holds files
  malformed,        ///< no well-formed form body, or one cut short before its end
  text_in_files,    ///< the field "files" holds a plain value, not a file
  no_files_field,   ///< a whole form without the field "files"
  value_too_large,  ///< a plain field's value beyond max_text_value_bytes
  too_many_parts,   ///< the named parts would take more than max_part_bookkeeping_bytes,
                    ///< or more than is left of the pool ordinary forms share
};

/// A plain text field is held nowhere, but one this large is no form value.
inline constexpr std::size_t max_text_value_bytes = 1024 * 1024;

/// What one request may hold for its parts (their names and outcomes) until
/// it is answered. 32 MiB lets one form post hold about 200 000 files with
/// short names, far more than a person picks in a browser; such requests at
/// once take turns in the budget all requests share (part_budget.hpp). A
/// request that needs more is refused before anything is stored.
inline constexpr std::uint64_t max_part_bookkeeping_bytes = 32 * 1024 * 1024;
static_assert(max_part_bookkeeping_bytes == PartBudget::turn_bytes,
              "a turn holds what one request may hold");

/// What a named part with the client file name `filename` costs its request
/// until it is answered: its place while staged and its outcome, and its name
/// where the name does not fit in place.
std::uint64_t part_bookkeeping_bytes(std::string_view filename);

/// The form of one request, read from its body.
class FormReader {
 public:
  /// A form whose parts are delimited by `boundary`, whose bookkeeping is
  /// taken from `budget` and given back when the reader goes: keep it as
  /// long as the request's parts and outcomes are held.
  FormReader(std::string_view boundary, PartBudget& budget) : parser_(boundary), budget_(budget) {}
  ~FormReader();
  FormReader(const FormReader&) = delete;
  FormReader& operator=(const FormReader&) = delete;

  /// Reads what it can of `input`, the body's next bytes after those used
  /// before, adding what its file parts come to to `steps`; returns how many
  /// bytes it used. The rest may begin a delimiter: pass it again with more.
  /// Once the verdict is no longer `reading` nothing more is read; nor
  /// while the form wants a turn.
  std::size_t read(std::string_view input, DiskSteps& steps);

  /// Whether reading stopped at a part that makes the form more than an
  /// ordinary one: take a turn from the budget, call turn_taken(), and read
  /// on from after the bytes used.
  bool wants_turn() const { return wants_turn_; }

  /// Goes on with the part that stopped the reading, now that the form holds
  /// a turn, which it gives back when it goes.
  void turn_taken(DiskSteps& steps);

  /// The verdict so far.
  FormVerdict verdict() const { return verdict_; }

  /// The verdict once the whole body has been read.
  FormVerdict at_end() const;

 private:
  void begin(const PartHeader& header, DiskSteps& steps);
  void data(std::string_view bytes, DiskSteps& steps);
  void end(DiskSteps& steps);

  MultipartParser parser_;
  PartBudget& budget_;
  FormVerdict verdict_ = FormVerdict::reading;
  bool done_ = false;     ///< the closing delimiter was read
  bool in_file_ = false;  ///< inside a file part of "files" with a name
  bool in_text_part_ = false;
  std::size_t text_bytes_ = 0;     ///< of the current plain text part
  bool saw_file_part_ = false;     ///< "files" held at least one file part
  bool wants_turn_ = false;        ///< stopped at a part that needs a turn
  bool has_turn_ = false;          ///< holds a turn: bookkeeping_ is counted there
  std::uint64_t bookkeeping_ = 0;  ///< what the named parts so far cost
};

}  // namespace quillmere::upload
