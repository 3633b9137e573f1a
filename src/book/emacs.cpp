#include "book/emacs.hpp"

#include <filesystem>
#include <system_error>

#include "book/folders.hpp"
#include "util/process.hpp"

namespace velmora {
namespace fs = std::filesystem;

Result<void> open_in_emacs(const std::string& file_path, std::chrono::milliseconds client_wait_limit) {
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

  // spawn_detached reaps the editor in the background when it ends: no zombie is left.
  if (auto started = spawn_detached({"emacs", target}); !started) {
    return make_error("Impossible de lancer Emacs (essayé emacsclient et emacs): " + started.error());
  }
  return {};
}

}  // namespace velmora
