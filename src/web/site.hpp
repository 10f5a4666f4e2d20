// The values every handler reads, fixed at start-up for the life of the process.
#pragma once

#include <string>

namespace quillmere::web {

/// What start-up hands the handlers; never changed while serving.
struct Site {
  std::string target_dir;  ///< the folder that receives uploads, as configured
  std::string index_html;  ///< the upload form page, built once from target_dir
};

/// The site for the configured target folder, its pages built.
Site make_site(std::string target_dir);

}  // namespace quillmere::web
