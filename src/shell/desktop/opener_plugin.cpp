/*
 * Carries out the opener commands. A URL inside the granted scope, or the file URI made from an
 * absolute path, goes to the desktop's default handler through GIO's asynchronous launch.
 * Revealing an item asks a file manager on the session bus to show it, and falls back to opening
 * its folder. Each asynchronous step carries a heap-allocated pending record as its user data; the
 * record holds the responder until the last callback answers and frees it. Links handed over by
 * the navigation policy use the same launch with no responder, so their outcome goes nowhere.
 */
#include "shell/desktop/opener_plugin.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

namespace velmora {
namespace {

// Holds the responder across the asynchronous launch; on_launched owns and frees it.
struct PendingLaunch {
  Responder respond;
};

// Returns the default display's launch context, or null when there is no display. launch_default
// releases the returned reference once the launch has started.
GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
}

// Takes back ownership of the record made in launch_default, so it is freed on every return path.
// Success answers null; failure answers GIO's message, or a fixed text when no error was set.
void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingLaunch> pending(static_cast<PendingLaunch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    // The responder is empty for links that come from open_url_from_link.
    if (pending->respond) pending->respond(Reply::of_value(nullptr));
    return;
  }
  const std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  if (pending->respond) pending->respond(Reply::of_error(text));
}

void launch_default(const std::string& uri, Responder respond) {
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, on_launched, new PendingLaunch{std::move(respond)});
  if (context) g_object_unref(context);
}

// A file URI for an absolute path, or nothing for a relative one.
std::string file_uri(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // An empty string is how callers learn that the path was rejected.
  if (uri == nullptr) return {};
  std::string out = uri;
  g_free(uri);
  return out;
}

// Both URIs are made before the bus lookup, so the fallback needs no further path work.
struct PendingReveal {
  Responder respond;
  std::string item_uri;
  std::string folder_uri;
};

// The file manager's own call selects the item in its folder; without a file manager on the
// session bus the folder itself opens.
void on_revealed(GObject* source, GAsyncResult* result, gpointer data) {
  // The ownership passed on from on_bus_ready through the D-Bus call ends here.
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer) {
    g_variant_unref(answer);
    pending->respond(Reply::of_value(nullptr));
    return;
  }
  // Any failure, such as no FileManager1 service or the 5000 ms timeout, falls back to opening the
  // folder.
  g_clear_error(&error);
  launch_default(pending->folder_uri, std::move(pending->respond));
}

void on_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  // This is a raw pointer: ownership either moves on with the D-Bus call or ends in the delete
  // below.
  auto* pending = static_cast<PendingReveal*>(data);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) {
    launch_default(pending->folder_uri, std::move(pending->respond));
    delete pending;
    return;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  // ShowItems takes a list of item URIs and a startup id, which is left empty here; only this one
  // item is sent.
  g_variant_builder_add(&items, "s", pending->item_uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_revealed, pending);
  g_object_unref(bus);
}

}  // namespace

// Each branch answers exactly once: at once for bad or refused arguments, or later from a launch
// or reveal callback.
void OpenerPlugin::handle(PluginCommand command, const Json& args, Responder respond) {
  switch (command) {
    case PluginCommand::opener_open_url: {
      auto url = arg::read_key<arg::Text>(args, "open_url", "url");
      if (!url) return respond(Reply::of_error(url.error()));
      if (!url_in_scope(*url, url_scope_)) return respond(Reply::of_error("Not allowed to open url " + *url));
      return launch_default(*url, std::move(respond));
    }
    case PluginCommand::opener_open_path: {
      auto path = arg::read_key<arg::Text>(args, "open_path", "path");
      if (!path) return respond(Reply::of_error(path.error()));
      const std::string uri = file_uri(*path);
      if (uri.empty()) return respond(Reply::of_error("Not an absolute path: " + *path));
      return launch_default(uri, std::move(respond));
    }
    case PluginCommand::opener_reveal_item: {
      auto path = arg::read_key<arg::Text>(args, "reveal_item_in_dir", "path");
      if (!path) return respond(Reply::of_error(path.error()));
      const std::string uri = file_uri(*path);
      if (uri.empty()) return respond(Reply::of_error("Not an absolute path: " + *path));
      const std::string folder_uri = file_uri(std::filesystem::path(*path).parent_path().string());
      auto* pending = new PendingReveal{std::move(respond), uri, folder_uri};
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, pending);
      return;
    }
    default:
      respond(Reply::of_error("not an opener command"));
  }
}

void OpenerPlugin::open_url_from_link(const std::string& url) {
  // A URL outside the scope is dropped silently.
  if (url_in_scope(url, url_scope_)) launch_default(url, nullptr);
}

}  // namespace velmora
