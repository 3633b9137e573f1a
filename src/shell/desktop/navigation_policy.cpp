#include "shell/desktop/navigation_policy.hpp"

#include "shell/desktop/grants.hpp"

namespace velmora {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Documents that only ever fill frames inside the page (the top frame cannot be sent to them
// by a page in the first place), so they never replace the application.
bool is_frame_document(std::string_view uri) {
  return uri == "about:blank" || uri == "about:srcdoc" || starts_with(uri, "data:") ||
         starts_with(uri, "blob:velmora://app/");
}

}  // namespace

NavigationVerdict judge_navigation(const NavigationRequest& request, const std::vector<std::string>& open_url_scope) {
  const bool outside_link = url_in_scope(request.uri, open_url_scope);
  if (request.new_window) {
    return request.link_activated && outside_link ? NavigationVerdict::hand_to_opener : NavigationVerdict::ignore;
  }
  if (starts_with(request.uri, app_page_prefix) || is_frame_document(request.uri)) return NavigationVerdict::allow;
  if (request.link_activated && outside_link) return NavigationVerdict::hand_to_opener;
  return NavigationVerdict::ignore;
}

}  // namespace velmora
