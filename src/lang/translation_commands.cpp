#include <exception>
#include <string>

#include "lang/commands.hpp"
#include "lang/translation_client.hpp"
#include "lang/translation_container.hpp"

namespace velmora {
namespace {

// The text of whatever broke the work, for the commands that name their interruption.
std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "erreur inconnue";
  }
}

Result<std::string> as_text(Result<ContainerState> state) {
  if (!state) return std::move(state).take_error();
  return std::string(container_state_text(*state));
}

}  // namespace

void register_translation_commands(CommandTable& table) {
  // docker may take minutes (a first "run" downloads the image), so these wait on the lane
  // for children rather than on the compute pool.
  table.add(command<>("libretranslate_container_status", RunKind::pool, {}, []() -> Result<std::string> {
              try {
                return std::string(container_state_text(container_state()));
              } catch (...) {
                // The status is a reading, never an error: a broken reading means docker is unusable.
                return std::string(container_state_text(ContainerState::unavailable));
              }
            }).waits_on_children());
  table.add(command<arg::U16>("libretranslate_container_start", RunKind::pool, {"port"},
                              [](std::uint16_t port) -> Result<std::string> {
                                try {
                                  return as_text(start_container(port));
                                } catch (...) {
                                  return make_error("Démarrage interrompu : " + failure_text(std::current_exception()));
                                }
                              })
                .waits_on_children());
  table.add(command<>("libretranslate_container_stop", RunKind::pool, {}, []() -> Result<std::string> {
              try {
                return as_text(stop_container());
              } catch (...) {
                return make_error("Arrêt interrompu : " + failure_text(std::current_exception()));
              }
            }).waits_on_children());

  table.add(command<arg::Text, arg::OptionalText, arg::Text, arg::Text, arg::TextList, arg::OptionalText>(
      "libretranslate_translate", RunKind::task, {"url", "apiKey", "source", "target", "q", "format"},
      [](std::string url, std::optional<std::string> api_key, std::string source, std::string target,
         std::vector<std::string> q, std::optional<std::string> format) {
        return translate_texts(TranslateCall{std::move(url), std::move(api_key), std::move(source), std::move(target),
                                             std::move(q), std::move(format)});
      }));
  table.add(command<arg::Text>("libretranslate_languages", RunKind::task, {"url"},
                               [](std::string url) { return list_languages(url); }));
}

}  // namespace velmora
