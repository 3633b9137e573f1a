#pragma once
// The call channel: the page's `invoke(name, args)` arrives here as one message; plugin names
// go through the grants, the window's closing to the window, every other name to the command
// handler. Each accepted call is answered exactly once, on the main thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/core/command_handler.hpp"
#include "shell/desktop/dialog_plugin.hpp"
#include "shell/desktop/opener_plugin.hpp"
#include "shell/desktop/transfer_store.hpp"

namespace velmora {

class Channel {
 public:
  Channel(CommandHandler& handler, DialogPlugin& dialogs, OpenerPlugin& opener, std::string token,
          std::string style_nonce);

  // Registers the message handler and the page script with the view's content manager.
  void attach(WebKitUserContentManager* manager);

  void set_view(WebKitWebView* view) { view_ = view; }

  // What the page's call to close the window at once does (the window's own closing).
  void set_close_window(std::function<void()> close_window) { close_window_ = std::move(close_window); }
  // What the page's word that its close hooks are still running does (the window waits on).
  void set_close_hooks_busy(std::function<void()> busy) { close_hooks_busy_ = std::move(busy); }

  // Serves the page's side of transfers (paths under transfer_path_prefix on the application's
  // scheme): a GET picks up an answer's bytes or long text, a POST uploads a long argument.
  void serve_transfer(WebKitURISchemeRequest* request);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void dispatch(const std::string& name, Json args, Responder respond);
  bool from_application_page(WebKitWebView* view) const;

  CommandHandler& handler_;
  DialogPlugin& dialogs_;
  OpenerPlugin& opener_;
  std::string token_;
  std::string style_nonce_;
  WebKitWebView* view_ = nullptr;
  std::function<void()> close_window_;
  std::function<void()> close_hooks_busy_;
  // Shared with pending replies, which may be answered after a call's own scope.
  std::shared_ptr<TransferStore> answers_ = std::make_shared<TransferStore>();
  // Long arguments uploaded ahead of their calls.
  TransferStore uploads_;
};

// Runs a function on the main thread from any thread.
void post_to_main_thread(std::function<void()> work);

}  // namespace velmora
