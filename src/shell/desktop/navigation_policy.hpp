#pragma once
// What the web view does with a navigation: the application's page never gives way to another
// document (a plain link or a dropped file would lose the author's unsaved state), links to
// the outside world go to the desktop's default application, and nothing opens a new window
// inside the application.
#include <string_view>
#include <vector>
#include <string>

namespace velmora {

inline constexpr std::string_view app_origin = "velmora://app";
inline constexpr std::string_view app_page_prefix = "velmora://app/";

enum class NavigationVerdict { allow, ignore, hand_to_opener };

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;      // target "_blank", window.open and the like
  bool link_activated = false;  // the author clicked a link (or submitted a form) themself
};

NavigationVerdict judge_navigation(const NavigationRequest& request, const std::vector<std::string>& open_url_scope);

}  // namespace velmora
