#include "web/upload_report.hpp"

#include "platform/error_text.hpp"
#include "web/destination_name.hpp"
#include "web/path_join.hpp"

namespace quillmere::web {
namespace {

constexpr std::string_view report_title = "Upload Report";

}  // namespace

std::string UploadReport::line(std::size_t i) const {
  const Outcome& outcome = outcomes[i];
  const std::string dest_path =
      join_path(target_dir, outcome.name_in_folder.empty() ? destination_name(outcome.filename)
                                                           : outcome.name_in_folder);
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
      if (outcome.error) text += " (" + platform::describe_error(outcome.error, dest_path) + ")";
      if (!outcome.reason.empty()) text += " (" + outcome.reason + ")";
      break;
  }
  return text;
}

ListPageStream report_page(const UploadReport& report) {
  return ListPageStream(report_title, report.outcomes.size(),
                        [&report](std::size_t i) { return report.line(i); });
}

std::string render_report_page(const UploadReport& report) {
  std::string page;
  ListPageStream stream = report_page(report);
  while (stream.next(page, std::string::npos)) {
  }
  return page;
}

}  // namespace quillmere::web
