#include "shell/desktop/channel.hpp"

#include <memory>
#include <string_view>

#include "shell/desktop/grants.hpp"
#include "shell/desktop/navigation_policy.hpp"
#include "shell/desktop/page_bridge.hpp"

namespace velmora {
namespace {

JSCValue* new_js_string(JSCContext* context, const std::string& text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

// An accepted call's way back to the page. The reply and the script context stay alive until
// the answer is given; a second answer would be a bug, so it is dropped.
class PendingReply {
 public:
  PendingReply(JSCContext* context, WebKitScriptMessageReply* reply)
      : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Reply& reply) {
    if (reply_ == nullptr) return;
    JSCValue* value = nullptr;
    switch (reply.kind) {
      case Reply::Kind::value: {
        value = new_js_string(context_, "v" + dump_json(reply.value));
        break;
      }
      case Reply::Kind::error: {
        value = new_js_string(context_, "e" + reply.error);
        break;
      }
      case Reply::Kind::bytes: {
        // The buffer owns a copy of the bytes for as long as the script context needs them.
        auto* bytes = new std::string(reply.bytes);
        value = jsc_value_new_array_buffer(context_, bytes->data(), bytes->size(),
                                           [](gpointer data) { delete static_cast<std::string*>(data); }, bytes);
        break;
      }
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
};

}  // namespace

void post_to_main_thread(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Channel::Channel(CommandHandler& handler, DialogPlugin& dialogs, OpenerPlugin& opener, std::string token)
    : handler_(handler), dialogs_(dialogs), opener_(opener), token_(std::move(token)) {}

void Channel::attach(WebKitUserContentManager* manager) {
  const std::string name(channel_handler_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(on_message), this);

  // Only the application's own top frame gets the script, and with it the token.
  const std::string allow = std::string(app_page_prefix) + "*";
  const char* const allow_list[] = {allow.c_str(), nullptr};
  const std::string source = page_bridge_script(token_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean Channel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Channel*>(self)->receive(message, reply);
  return TRUE;
}

void Channel::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Calls from anything but the application's page get no answer at all: a frame from
  // elsewhere has neither the page's address nor the token.
  const char* page_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (page_uri == nullptr || std::string_view(page_uri).substr(0, app_page_prefix.size()) != app_page_prefix) return;
  if (!jsc_value_is_string(message)) return;

  Json call;
  {
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    call = Json::parse(data, data + size, nullptr, false);
    g_bytes_unref(bytes);
  }
  if (!call.is_array() || call.size() != 3 || !call[0].is_string() || call[0].get_ref<const std::string&>() != token_ ||
      !call[1].is_string()) {
    return;
  }

  auto pending = std::make_shared<PendingReply>(jsc_value_get_context(message), reply);
  Responder respond = [pending](Reply answer) { pending->answer(answer); };
  dispatch(call[1].get<std::string>(), call[2], std::move(respond));
}

void Channel::dispatch(const std::string& name, const Json& args, Responder respond) {
  if (std::string_view(name).substr(0, plugin_prefix.size()) == plugin_prefix) {
    const auto command = granted_plugin_command(name);
    if (!command) return respond(Reply::of_error(not_allowed_by_acl_text(name)));
    switch (*command) {
      case PluginCommand::dialog_open:
      case PluginCommand::dialog_save:
      case PluginCommand::dialog_message:
      case PluginCommand::dialog_ask:
        return dialogs_.handle(*command, args, std::move(respond));
      default:
        return opener_.handle(*command, args, std::move(respond));
    }
  }
  Responder keep = respond;
  if (!handler_.handle(name, args, std::move(respond))) keep(Reply::of_error(command_not_found_text(name)));
}

}  // namespace velmora
