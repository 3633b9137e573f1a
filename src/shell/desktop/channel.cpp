#include "shell/desktop/channel.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/desktop/grants.hpp"
#include "shell/desktop/navigation_policy.hpp"
#include "shell/desktop/page_bridge.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// Texts from this many bytes on are answered by transfer.
constexpr std::size_t long_text_bytes = 65536;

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
  PendingReply(JSCContext* context, WebKitScriptMessageReply* reply, std::shared_ptr<TransferStore> answers)
      : context_(JSC_CONTEXT(g_object_ref(context))),
        reply_(webkit_script_message_reply_ref(reply)),
        answers_(std::move(answers)) {}
  ~PendingReply() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(Reply reply) {
    if (reply_ == nullptr) return;
    JSCValue* value = nullptr;
    switch (reply.kind) {
      case Reply::Kind::value:
        if (reply.value.is_string() && reply.value.get_ref<const std::string&>().size() >= long_text_bytes) {
          // A long text (a whole book) waits to be fetched as bytes: turning megabytes into a
          // script string here costs more than the page's own decoding, which also replaces
          // any ill-formed sequence as the JSON below would.
          value = new_js_string(context_, "t" + answers_->put(std::move(reply.value.get_ref<std::string&>())));
        } else if (reply.value.is_string() && is_valid_utf8(reply.value.get_ref<const std::string&>())) {
          // A shorter text (a chapter) comes in the reply, without JSON on either side.
          value = new_js_string(context_, "s" + reply.value.get_ref<const std::string&>());
        } else if (Json texts = answers_->put_long_members(reply.value, long_text_bytes); !texts.empty()) {
          // An object holding a long text (a book file read with how it stands) sends that
          // text the same way, beside the rest in JSON: escaped into the JSON, then converted
          // into a script string here and parsed again by the page, it cost each such read more
          // than the read itself.
          value = new_js_string(context_, "o" + dump_json(Json::array({std::move(texts), std::move(reply.value)})));
        } else {
          value = new_js_string(context_, "v" + dump_json(reply.value));
        }
        break;
      case Reply::Kind::error:
        // An error naming a file whose name is not UTF-8 must still reach the page whole.
        value = new_js_string(context_, "e" + to_valid_utf8(reply.error));
        break;
      case Reply::Kind::bytes:
        value = new_js_string(context_, "b" + answers_->put(std::move(reply.bytes)));
        break;
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
  std::shared_ptr<TransferStore> answers_;
};

std::string string_of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

// The most bytes an upload's text can take, from the length the page gives in UTF-16 units
// (each unit is at most three bytes of UTF-8, a pair of them four); nothing without one. Room
// for the longest is made at once: the web view gives no length of its own, and a book's text
// grown piece by piece was allocated and copied four times over. The pages beyond the text's
// end are never touched, so the room costs address space only.
std::size_t upload_room(SoupMessageHeaders* headers) {
  const char* given = headers ? soup_message_headers_get_one(headers, transfer_length_header.data()) : nullptr;
  if (given == nullptr) return 0;
  std::size_t units = 0;
  const std::string_view text(given);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), units);
  // Beyond any book (a quarter of a billion units), the hint is not trusted with that much room:
  // such a text grows as it arrives.
  constexpr std::size_t most_units = std::size_t{1} << 28;
  if (error != std::errc() || end != text.data() + text.size() || units > most_units) return 0;
  return units * 3;
}

// The whole body of an upload; the web view hands it over already in memory.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return std::string();
  std::string text;
  text.reserve(upload_room(webkit_uri_scheme_request_get_http_headers(request)));
  std::array<char, 65536> buffer;
  for (;;) {
    const gssize read = g_input_stream_read(body, buffer.data(), buffer.size(), nullptr, nullptr);
    if (read < 0) {
      g_object_unref(body);
      return std::nullopt;
    }
    if (read == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(read));
  }
  g_object_unref(body);
  return text;
}

struct Call {
  std::string token;
  std::string name;
  Json args;
  // A long text the page uploaded that is no longer waiting (the call cannot run without it).
  bool upload_lost = false;
};

// [token, name, JSON of the arguments, key, upload name, key, upload name...]; nothing when the
// message has any other shape. Each upload is taken out of `uploads` as its argument.
std::optional<Call> read_call(JSCValue* message, TransferStore& uploads) {
  if (!jsc_value_is_array(message)) return std::nullopt;
  JSCValue* length_value = jsc_value_object_get_property(message, "length");
  const int length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  if (length < 3 || length % 2 == 0 || length > 1001) return std::nullopt;

  std::vector<JSCValue*> items;
  for (int i = 0; i < length; ++i) items.push_back(jsc_value_object_get_property_at_index(message, static_cast<guint>(i)));
  std::optional<Call> call;
  if (std::all_of(items.begin(), items.end(), [](JSCValue* item) { return jsc_value_is_string(item); })) {
    Call read{string_of(items[0]), string_of(items[1]), Json::parse(string_of(items[2]), nullptr, false)};
    // Arguments that are not an object still reach the command, whose key reading refuses
    // them with its own texts; long texts only ever come beside an object.
    if (!read.args.is_discarded() && (read.args.is_object() || length == 3)) {
      for (int i = 3; i + 1 < length; i += 2) {
        auto text = uploads.take(string_of(items[i + 1]));
        if (!text) read.upload_lost = true;
        read.args[string_of(items[i])] = text ? std::move(*text) : std::string();
      }
      call = std::move(read);
    }
  }
  for (JSCValue* item : items) g_object_unref(item);
  return call;
}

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

Channel::Channel(CommandHandler& handler, DialogPlugin& dialogs, OpenerPlugin& opener, std::string token,
                 std::string style_nonce)
    : handler_(handler), dialogs_(dialogs), opener_(opener), token_(std::move(token)), style_nonce_(std::move(style_nonce)) {}

void Channel::attach(WebKitUserContentManager* manager) {
  const std::string name(channel_handler_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(on_message), this);

  // Only the application's own top frame gets the script, and with it the token.
  const std::string allow = std::string(app_page_prefix) + "*";
  const char* const allow_list[] = {allow.c_str(), nullptr};
  const std::string source = page_bridge_script(token_, style_nonce_);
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
  if (!from_application_page(view_)) return;
  auto call = read_call(message, uploads_);
  if (!call || call->token != token_) return;

  auto pending = std::make_shared<PendingReply>(jsc_value_get_context(message), reply, answers_);
  Responder respond = [pending](Reply answer) { pending->answer(std::move(answer)); };
  if (call->upload_lost) return respond(Reply::of_error("a long argument of the call was lost before it arrived"));
  dispatch(call->name, std::move(call->args), std::move(respond));
}

bool Channel::from_application_page(WebKitWebView* view) const {
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return view != nullptr && view == view_ && page_uri != nullptr &&
         std::string_view(page_uri).substr(0, app_page_prefix.size()) == app_page_prefix;
}

void Channel::serve_transfer(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, transfer_token_header.data()) : nullptr;
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const bool trusted = from_application_page(webkit_uri_scheme_request_get_web_view(request)) && token != nullptr && token == token_;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool upload = method != nullptr && std::string_view(method) == "POST";
  std::optional<std::string> answer;
  if (trusted && upload) {
    // A long argument sent ahead of its call: kept under a new name, which is the answer.
    if (auto text = read_body(request)) answer = uploads_.put(std::move(*text));
  } else if (trusted) {
    answer = answers_->take(path.substr(transfer_path_prefix.size()));
  }
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, upload ? "upload refused" : "no such answer");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*answer));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* response_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(response_headers, "Content-Type", "application/octet-stream");
  soup_message_headers_append(response_headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, response_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void Channel::dispatch(const std::string& name, Json args, Responder respond) {
  if (name == close_window_call && close_window_) {
    respond(Reply::of_value(nullptr));
    // Later, from the loop: the view is not destroyed inside its own message's handler.
    post_to_main_thread(close_window_);
    return;
  }
  if (name == close_hooks_busy_call && close_hooks_busy_) {
    respond(Reply::of_value(nullptr));
    post_to_main_thread(close_hooks_busy_);
    return;
  }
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
  if (!handler_.handle(name, std::move(args), std::move(respond))) keep(Reply::of_error(command_not_found_text(name)));
}

}  // namespace velmora
