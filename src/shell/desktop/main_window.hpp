#pragma once
// The one window "main" and its web view: the packed page, the call channel, the navigation
// policy, the close sequence that lets the page flush its pending writes (and keep the window
// open when it could not), and the hooks that let WebKitWebDriver drive the application in tests.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/core/command_handler.hpp"
#include "shell/desktop/app_context.hpp"
#include "shell/desktop/channel.hpp"
#include "shell/desktop/dialog_plugin.hpp"
#include "shell/desktop/opener_plugin.hpp"
#include "shell/desktop/page_bridge.hpp"

namespace velmora {

class MainWindow {
 public:
  MainWindow(const AppContext& context, const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window and loads the start page.
  void show();

 private:
  WebKitWebContext* create_web_context(const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir);
  void create_view();
  void create_window();

  void request_close();
  void close_now();
  void carry_out(CloseAction action);
  void stop_close_wait();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static void on_close_hooks_done(GObject*, GAsyncResult*, gpointer self);
  static gboolean on_close_wait_over(gpointer self);

  const AppContext& context_;
  DialogPlugin dialogs_;
  OpenerPlugin opener_;
  // Made anew at each start: the page's policy accepts it on the style sheets the page makes.
  std::string style_nonce_;
  std::unique_ptr<CommandHandler> handler_;
  std::unique_ptr<Channel> channel_;

  bool automated_ = false;
  bool page_loaded_ = false;
  CloseSequence close_sequence_;
  guint close_wait_source_ = 0;

  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

}  // namespace velmora
