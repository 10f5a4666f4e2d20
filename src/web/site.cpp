/*
 * Fills in the site's page and folder from one setting.
 */
#include "web/site.hpp"

#include "web/index_page.hpp"

namespace quillmere::web {

Site make_site(std::string target_dir) {
  Site site;
  // Must precede the move below, which gives up the text of target_dir.
  site.index_html = build_index_page(target_dir);
  site.target_dir = std::move(target_dir);
  return site;
}

}  // namespace quillmere::web
