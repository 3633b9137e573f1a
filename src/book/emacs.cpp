#include "book/emacs.hpp"

#include <filesystem>
#include <system_error>

#include "book/folders.hpp"
#include "util/process.hpp"
#include "util/white_space.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr const char* cannot_start = "Impossible de lancer Emacs (essayé emacsclient et emacs): ";
// An Emacs that fails at once says why in a line or two; a longer output is cut here.
constexpr std::size_t said_limit = 2000;

// Why an Emacs that ended at once failed: what it printed (its errors first), else how it ended.
std::string why_it_ended(const ProcessOutput& ended) {
  std::string_view said = trim_white_space(ended.stderr_text);
  if (said.empty()) said = trim_white_space(ended.stdout_text);
  if (!said.empty()) {
    std::string text(said.substr(0, said_limit));
    if (said.size() > said_limit) text += "…";
    return text;
  }
  if (ended.term_signal != 0) return "arrêté par le signal " + std::to_string(ended.term_signal);
  return "code de sortie " + std::to_string(ended.exit_code);
}

}  // namespace

Result<void> open_in_emacs(const std::string& file_path, std::chrono::milliseconds client_wait_limit,
                           std::chrono::milliseconds start_watch) {
  if (!is_regular_file_at(file_path)) return make_error("Fichier introuvable: " + file_path);

  // An absolute path never reads as an option, even for a file named "-nw" or "--eval".
  std::error_code ec;
  fs::path absolute = fs::absolute(file_path, ec);
  if (ec) absolute = fs::current_path(ec) / file_path;
  const std::string target = absolute.string();

  ProcessRequest client;
  client.argv = {"emacsclient", "-a", "emacs", "--no-wait", target};
  client.wait_limit = client_wait_limit;
  client.discard_output = true;
  if (auto ran = run_process(client); ran && (ran->success() || ran->timed_out)) return {};

  // The new Emacs is left running once watched, and reaped in the background when it ends.
  // It writes to files rather than pipes: it may outlive the application.
  ProcessRequest editor;
  editor.argv = {"emacs", target};
  editor.wait_limit = start_watch;
  editor.collect_output_in_files = true;
  auto started = run_process(editor);
  if (!started) return make_error(cannot_start + started.error());
  if (started->timed_out || started->success()) return {};
  return make_error(cannot_start + why_it_ended(*started));
}

}  // namespace velmora
