/*
 * Turns the recorded outcomes of an upload into text, for single lines and for the report page.
 * Texts are not stored: each call to line builds its text again from the outcome, the target
 * folder and the client address. The page stream calls line as each item comes up, so the report
 * must stay in place and unchanged until the page is finished.
 */
#include "web/upload_report.hpp"

#include "platform/staged_file.hpp"
#include "platform/system_text.hpp"
#include "web/destination_name.hpp"
#include "web/path_join.hpp"
#include "web/staging_name.hpp"

namespace quillmere::web {
namespace {

constexpr std::string_view upload_report_title = "Upload Report";

// Why a destination name names no file of the target folder.
std::string invalid_name_text(const std::string& stored) {
  if (stored.empty()) return "Invalid file name: nothing follows the last separator";
  if (stored.find('\0') != std::string::npos) return "Invalid file name: it holds a NUL byte";
  if (is_staging_name(stored)) {
    return "Invalid file name: '" + stored + "' is reserved for files being received";
  }
  // Reached by whatever passes the three tests above, so a new rule for invalid names needs its
  // own test before this line.
  return "Invalid file name: '" + stored + "' names a folder, not a file";
}

// Why a name that the system would take still names no file of its own.
std::string name_error_text(std::error_code ec, const std::string& stored,
                            const std::string& other) {
  // The cast looks only at the number, so the caller must have checked that the category is
  // name_error_category, as line does. A value outside the enum falls through to the system's
  // message.
  switch (static_cast<platform::NameError>(ec.value())) {
    case platform::NameError::another_entry:
      return "Invalid file name: '" + stored + "' is another name of the entry '" + other +
             "', which is left as it is";
    case platform::NameError::being_received:
      return "Invalid file name: '" + stored + "' is another name of a file being received";
    case platform::NameError::name_not_kept:
      return "Invalid file name: the file system would store it as '" + other +
             "', so it is not stored";
  }
  return ec.message();
}

}  // namespace

std::string UploadReport::line(std::size_t i) const {
  const Outcome& outcome = outcomes[i];
  const std::string stored = destination_name(outcome.filename);
  // For a failed part name_in_folder is not its destination: it can be the other entry's name that
  // the error text quotes. The path then uses the client's name instead.
  const bool in_folder = outcome.state != OutcomeState::failed && outcome.name_in_folder;
  const std::string dest_path = join_path(target_dir, in_folder ? *outcome.name_in_folder : stored);
  std::string text = outcome.stored() ? "SUCCESS: " : "FAIL: ";
  text += outcome.filename;
  text += arrow;
  text += dest_path;
  text += " (from " + client_ip + ")";
  switch (outcome.state) {
    case OutcomeState::stored:
      break;
    case OutcomeState::stored_not_durable:
      text += " (stored, but its name may not survive a power cut: " +
              platform::describe_error(outcome.error, target_dir) + ")";
      break;
    case OutcomeState::failed:
      // The invalid name is tested first because its text comes from the name alone, without
      // looking at the error. Name errors come next, as they need both names, and other errors are
      // described with the destination path.
      if (outcome.invalid_name) {
        text += " (" + invalid_name_text(stored) + ")";
      } else if (outcome.error.category() == platform::name_error_category()) {
        static const std::string none;
        text += " (" +
                name_error_text(outcome.error, stored,
                                outcome.name_in_folder ? *outcome.name_in_folder : none) +
                ")";
      } else if (outcome.error) {
        text += " (" + platform::describe_error(outcome.error, dest_path) + ")";
      }
      break;
  }
  return text;
}

// The caller keeps first + count within the number of outcomes, since line indexes without a
// check.
std::vector<std::string> UploadReport::lines(std::size_t first, std::size_t count) const {
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = first; i < first + count; ++i) texts.push_back(line(i));
  return texts;
}

ListPageStream upload_report_page(const UploadReport& upload_report) {
  return ListPageStream(upload_report_title, upload_report.outcomes.size(),
                        [&upload_report](std::size_t i) { return upload_report.line(i); });
}

std::string render_upload_report_page(const UploadReport& upload_report) {
  std::string page;
  ListPageStream stream = upload_report_page(upload_report);
  // With no reachable limit the first call builds the whole page, and the second returns false and
  // ends the loop.
  while (stream.next(page, std::string::npos)) {
  }
  return page;
}

}  // namespace quillmere::web
