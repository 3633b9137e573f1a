#pragma once
// The dialog plugin: file choosers and message boxes over GTK, run asynchronously so the
// window keeps painting; each call is answered from the dialog's response.
#include <gtk/gtk.h>

#include "shell/core/command_handler.hpp"
#include "shell/desktop/grants.hpp"

namespace velmora {

class DialogPlugin {
 public:
  explicit DialogPlugin(std::string product_name) : product_name_(std::move(product_name)) {}
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  // open -> a path, a list of paths (multiple) or null when cancelled; save -> a path or null;
  // message -> null; ask -> true when the author confirmed (its buttons read "okLabel" and
  // "cancelLabel" when both are given).
  void handle(PluginCommand command, const Json& args, Responder respond);

 private:
  void choose_file(bool save, const Json& args, Responder respond);
  void show_message(bool ask, const Json& args, Responder respond);

  std::string product_name_;
  GtkWindow* parent_ = nullptr;
};

}  // namespace velmora
