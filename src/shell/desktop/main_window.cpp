#include "shell/desktop/main_window.hpp"

#include <cstdio>
#include <cstdlib>

#include "book/thumbnails.hpp"
#include "shell/desktop/navigation_policy.hpp"
#include "shell/desktop/page_policy.hpp"
#include "shell/desktop/schemes.hpp"
#include "shell/startup/command_assembly.hpp"

namespace velmora {
namespace {

// How long closing waits for the page's close hooks (pending writes) to answer or to say they
// are still at work (every second) before the window goes anyway: a page still writing keeps
// it for as long as it writes, and asks the author when it cannot; only a page whose script no
// longer runs at all cannot keep the window on screen.
constexpr guint close_hooks_wait_ms = 5000;

std::string random_token() {
  char* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  return token;
}

[[noreturn]] void abort_run(const std::string& message) {
  std::fprintf(stderr, "Velmora GUI: cannot run the application: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

MainWindow::MainWindow(const AppContext& context, const std::filesystem::path& data_dir,
                       const std::filesystem::path& cache_dir)
    : context_(context),
      dialogs_(context.config.product_name),
      opener_(context.config.open_url_scope),
      style_nonce_(random_token()) {
  handler_ = std::make_unique<CommandHandler>(build_command_table(AppEnvironment{cache_dir}), post_to_main_thread);
  channel_ = std::make_unique<Channel>(*handler_, dialogs_, opener_, random_token(), style_nonce_);
  channel_->set_close_window([this] { close_now(); });
  channel_->set_close_hooks_busy([this] { carry_out(close_sequence_.page_busy()); });
  // WebKitWebDriver starts the application with the address of its inspector server in this
  // variable; only then is the view made drivable. Nothing else changes under automation.
  automated_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  web_context_ = create_web_context(data_dir, cache_dir);
  create_view();
  create_window();
}

WebKitWebContext* MainWindow::create_web_context(const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& cache_dir) {
  // Stable per-user folders: localStorage and the like survive from one start to the next.
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_schemes(
      web_context, context_.assets, [this](WebKitURISchemeRequest* request) { channel_->serve_transfer(request); },
      [thumbnails = cache_dir / "thumbnails"](const std::string& path) {
        return picture_to_show(thumbnails, path, direct_view_box);
      },
      policy_with_style_nonce(context_.config.content_security_policy, style_nonce_));
  webkit_web_context_set_automation_allowed(web_context, automated_);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  return web_context;
}

void MainWindow::create_view() {
  content_manager_ = webkit_user_content_manager_new();
  channel_->attach(content_manager_);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_manager_, "is-controlled-by-automation", automated_, nullptr));
  channel_->set_view(view_);
  // The page's origin is the application's own scheme, so a fetch of the image search's
  // answers and pictures would be cross-origin, and the service need not send CORS headers.
  // Lifting the check for web addresses lets the page read them; it gives no other page a
  // way in: navigation stays on the application's pages and the channel answers only them.
  const char* const remote_reads[] = {"http://*/*", "https://*/*", nullptr};
  webkit_web_view_set_cors_allowlist(view_, remote_reads);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void MainWindow::create_window() {
  const WindowConfig& config = context_.config.main_window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window_), config.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  dialogs_.set_parent(GTK_WINDOW(window_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  const std::string start = std::string(app_page_prefix) + context_.config.main_window.start_page;
  webkit_web_view_load_uri(view_, start.c_str());
}

// Closing first asks the page to run its close hooks (the book context flushes its pending
// writes there) and waits for them, within a bound; then the window goes, unless a hook asked
// it to stay because text could not be written: the page then asks the author, and closes the
// window itself through the channel if the author lets the text go.
void MainWindow::request_close() { carry_out(close_sequence_.requested(page_loaded_)); }

void MainWindow::close_now() { carry_out(close_sequence_.close_now()); }

void MainWindow::carry_out(CloseAction action) {
  switch (action) {
    case CloseAction::none:
      return;
    case CloseAction::wait_again:
      stop_close_wait();
      close_wait_source_ = g_timeout_add(close_hooks_wait_ms, on_close_wait_over, this);
      return;
    case CloseAction::run_hooks:
      close_wait_source_ = g_timeout_add(close_hooks_wait_ms, on_close_wait_over, this);
      webkit_web_view_call_async_javascript_function(view_, run_close_hooks_call.data(),
                                                     static_cast<gssize>(run_close_hooks_call.size()), nullptr, nullptr,
                                                     nullptr, nullptr, on_close_hooks_done, this);
      return;
    case CloseAction::close:
      stop_close_wait();
      gtk_widget_destroy(window_);
      return;
  }
}

void MainWindow::stop_close_wait() {
  if (close_wait_source_ != 0) g_source_remove(close_wait_source_);
  close_wait_source_ = 0;
}

void MainWindow::on_close_hooks_done(GObject* source, GAsyncResult* result, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool stay = false;
  if (value && jsc_value_is_string(value)) {
    char* answer = jsc_value_to_string(value);
    stay = answer == close_hooks_stay_answer;
    g_free(answer);
  }
  if (value) g_object_unref(value);
  g_clear_error(&error);
  // Staying, the window no longer waits: the author's answer to the page's question may take
  // any time.
  if (stay) window->stop_close_wait();
  window->carry_out(window->close_sequence_.hooks_answered(stay));
}

gboolean MainWindow::on_close_wait_over(gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->close_wait_source_ = 0;
  window->carry_out(window->close_sequence_.wait_over());
  return G_SOURCE_REMOVE;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->request_close();
  return TRUE;  // the window goes once the page has flushed, or when the page closes it
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) { static_cast<MainWindow*>(self)->request_close(); }

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* window = static_cast<MainWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto navigation_type = webkit_navigation_action_get_navigation_type(action);
  NavigationRequest request;
  request.uri = uri ? uri : "";
  request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  request.link_activated = webkit_navigation_action_is_user_gesture(action) &&
                           (navigation_type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            navigation_type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED);
  switch (judge_navigation(request, window->opener_.url_scope())) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::hand_to_opener:
      window->opener_.open_url_from_link(request.uri.data());
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::ignore:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// The web view's own menu offers to reload the page or go back, which would drop the author's
// unsaved edits without the close hooks; those entries go, the page's and editing ones stay.
gboolean MainWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  return FALSE;
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // never a second window inside the application
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<MainWindow*>(self)->page_loaded_ = true;
}

void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (!window->page_loaded_) abort_run("the web view could not start");
  // A crashed page comes back rather than leaving a blank window; the files on disk hold
  // everything that was saved.
  if (!window->close_sequence_.closing()) webkit_web_view_reload(view);
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, window->context_.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(window->context_.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return static_cast<MainWindow*>(data)->view_;
                   }),
                   self);
}

}  // namespace velmora
