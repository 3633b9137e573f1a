#include "shell/desktop/app.hpp"

#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/desktop/app_context.hpp"
#include "shell/desktop/main_window.hpp"
#include "shell/desktop/page_rendering.hpp"
#include "util/running_children.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void abort_start(const std::string& message) {
  std::fprintf(stderr, "Velmora GUI: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<AppContext> context;
  std::string failure;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  auto config = parse_app_config(packed_config_json());
  if (!config) {
    job->failure = config.error();
    return nullptr;
  }
  const auto icon = window_icon_rgba();
  if (icon.size() != 64 * 64 * 4) {
    job->failure = "the window icon is not 64 x 64 RGBA pixels";
    return nullptr;
  }
  job->context = AppContext{std::move(*config), packed_assets(), icon};
  return nullptr;
}

// The context is built on a thread of its own with a generous stack, and waited for at once.
AppContext build_context_on_its_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  const int status = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0) abort_start("unable to create thread with 8MiB stack: " + system_error_text(status));
  pthread_setname_np(thread, "create-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "Velmora GUI: %s\n", job.failure.c_str());
    abort_start("the generated application context failed during creation");
  }
  return std::move(*job.context);
}

// A whole book's text passes through here at every save and every look at the disk (read,
// encoded, uploaded, written), often on a worker thread. Past its first freed buffer, the C
// library would serve such buffers from its heaps and keep them there once freed: a few saves
// left the process tens of megabytes larger for good. Buffers this large are mapped apart
// instead, and handed back to the system as soon as they are freed.
constexpr int large_buffer_bytes = 256 * 1024;

void return_large_buffers_when_freed() { mallopt(M_MMAP_THRESHOLD, large_buffer_bytes); }

void set_default_icon(std::span<const unsigned char> rgba) {
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 64, 64, 64 * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

}  // namespace

void run() {
  return_large_buffers_when_freed();
  static const AppContext context = build_context_on_its_thread();
  choose_page_rendering();

  // The identifier names the per-user folders; it is not handed to GTK as an application id,
  // so every start is an independent process with its own window.
  g_set_prgname(context.config.package_name.c_str());
  g_set_application_name(context.config.product_name.c_str());
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) abort_start("cannot run the application: the desktop toolkit could not start (no display?)");

  set_default_icon(context.icon_rgba);
  const std::filesystem::path data_dir = std::filesystem::path(g_get_user_data_dir()) / context.config.identifier;
  const std::filesystem::path cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context.config.identifier;
  // Lives until the process ends: the loop's callbacks reach it to the last moment.
  static MainWindow window(context, data_dir, cache_dir);
  window.show();
  gtk_main();

  // The window has closed. Asynchronous commands still running are abandoned rather than
  // waited for (their threads would otherwise be joined by destructors); the programs they
  // wait on are ended, as no one is left to read their answer.
  end_running_children();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace velmora
