#pragma once
// The opener plugin: URLs within the granted scope, local files and their folders open in the
// desktop's default application. The launch is asynchronous; its outcome answers the call.
#include <string>
#include <vector>

#include "shell/core/command_handler.hpp"
#include "shell/desktop/grants.hpp"

namespace velmora {

class OpenerPlugin {
 public:
  explicit OpenerPlugin(std::vector<std::string> url_scope) : url_scope_(std::move(url_scope)) {}

  void handle(PluginCommand command, const Json& args, Responder respond);

  // Opens a URL that the page's link asked for (the navigation policy's hand-over); failures
  // have nobody to report to.
  void open_url_from_link(const std::string& url);

  const std::vector<std::string>& url_scope() const { return url_scope_; }

 private:
  std::vector<std::string> url_scope_;
};

}  // namespace velmora
