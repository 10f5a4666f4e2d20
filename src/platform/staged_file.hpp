// Where an upload waits until its request has fully arrived. The content is
// written to a file without a name inside the target folder, so nothing
// partial is ever listed or served, and an existing file of the same name
// stays untouched. Once the request is complete the data is synced and the
// file is given its name by one rename, which replaces any old file in one
// step: readers see the old content or the new, never a mix. Windows has no
// unnamed files: there the content waits under a hidden staging name in the
// target folder, which listings and the stored-file route leave out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"
#include "platform/folder.hpp"

namespace quillmere::platform {

/// Why publish refused a name the system would have taken: on Windows a name
/// can reach an entry that has another name (an 8.3 short name, or a name the
/// file system shortens), and a part is stored under exactly its own name or
/// not at all.
enum class NameError {
  another_entry = 1,   ///< the name leads to an existing entry named otherwise
  being_received = 2,  ///< the name leads to a file being received
  name_not_kept = 3,   ///< the file system would have stored it under another name
};

const std::error_category& name_error_category();
std::error_code make_error_code(NameError error);

/// One upload's content on disk, discarded unless published.
class StagedFile {
 public:
  /// Creates the file in `folder` (unnamed where the file system allows it,
  /// otherwise under `staging_name`, hidden), with the mode a plain create
  /// would give. The file keeps `staging_name` for when it is parked.
  static StagedFile create(const std::string& folder, const std::string& staging_name,
                           std::error_code& ec);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  /// Appends the bytes, starting writeback of large files as they grow.
  std::error_code write(std::string_view data);

  /// The file a park() left under `staging_name` in `folder`, taken up again
  /// (no descriptor is opened until one is needed).
  static StagedFile parked(const std::string& folder, const std::string& staging_name);

  /// Gives the content its hidden staging name, closes its descriptor and
  /// lets go of it, so that a request of many parts need not hold anything
  /// per part but the name: parked() takes it up again by that name. On
  /// failure the file is still held, and discarded with this object.
  std::error_code park();

  /// Puts this file's data on stable storage.
  std::error_code sync();

  /// After a sync of this file's whole file system that succeeded: reports
  /// what this file lost in writeback, and counts its data as synced. Such a
  /// sync reports a writeback error once, to whichever caller comes first,
  /// which may be another request or another program. Writes nothing.
  std::error_code confirm_synced();

  /// Gives the content the name `dest_path` (in the same folder), replacing
  /// a file of that name atomically. The content must be synced first. An
  /// error means nothing was replaced: once the file holds its name, nothing
  /// fails it. Fails with a NameError, and writes nothing, when the name
  /// would not end up on a file of exactly that name; on Windows, also when
  /// the name leads to an entry whose own name `is_staging_name` picks out (a
  /// file being received).
  std::error_code publish(const std::string& dest_path, NameRule is_staging_name);

  /// After publish: the name as the folder holds it, where that is not the
  /// name asked for letter by letter (Windows keeps the letter case of a file
  /// it replaces), or the other name a NameError concerns; empty otherwise.
  const std::string& name_in_folder() const { return name_in_folder_; }

  /// After publish succeeded: why the new name may not survive a power cut,
  /// where publish itself puts it on stable storage (Windows flushes a name
  /// with its file); empty otherwise, the folder's sync being still to come.
  const std::error_code& name_not_durable() const { return name_not_durable_; }

  std::uint64_t size() const { return written_; }

 private:
  StagedFile(File file, std::string folder, std::string staging_name, bool named);
  std::error_code link_temporary_name();  ///< Linux: names an unnamed file
  std::error_code unhide();               ///< Windows: clears the hidden attribute
  std::error_code reopen();               ///< Windows: takes a handle again on a parked file
  void discard();

  File file_;
  std::string folder_;
  std::string staging_path_;  ///< the folder joined with the staging name
  bool named_ = false;        ///< the file is in the folder under staging_path_
  std::uint64_t written_ = 0;
  std::uint64_t writeback_from_ = 0;  ///< where writeback has not been started
  std::uint64_t written_back_ = 0;    ///< up to where it is written and dropped
  bool synced_ = false;               ///< sync() has put the data on stable storage
  std::string name_in_folder_;
  std::error_code name_not_durable_;
};

namespace detail {

/// Windows: whether publish still replaces files with POSIX semantics, the
/// system not having refused them yet. For tests.
bool posix_rename_in_use();

}  // namespace detail

}  // namespace quillmere::platform

template <>
struct std::is_error_code_enum<quillmere::platform::NameError> : std::true_type {};
