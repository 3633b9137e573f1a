#include "shell/core/command_handler.hpp"

#include <algorithm>
#include <exception>
#include <thread>

namespace velmora {
namespace {

// A body that throws still answers, with a text of our own rather than nothing.
Reply run_guarded(const CommandSpec& spec, Json args) {
  try {
    return spec.invoke(std::move(args));
  } catch (const std::exception& e) {
    return Reply::of_error("Erreur interne de la commande " + spec.name + " : " + e.what());
  } catch (...) {
    return Reply::of_error("Erreur interne de la commande " + spec.name);
  }
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

CommandHandler::CommandHandler(CommandTable table, MainThreadPost post_to_main)
    : table_(std::move(table)),
      post_to_main_(std::move(post_to_main)),
      compute_pool_(std::make_unique<WorkerPool>(std::max(2u, std::thread::hardware_concurrency()))),
      // Children and servers may take as long as they like; enough threads that a few hung
      // ones leave room for the rest.
      waiting_pool_(std::make_unique<WorkerPool>(64)) {}

CommandHandler::~CommandHandler() = default;

bool CommandHandler::handle(std::string_view name, Json args, Responder respond) {
  const CommandSpec* spec = table_.find(name);
  if (spec == nullptr) return false;

  if (spec->lane == Lane::main) {
    respond(run_guarded(*spec, std::move(args)));
    return true;
  }

  WorkerPool& pool = spec->lane == Lane::compute ? *compute_pool_ : *waiting_pool_;
  pool.submit([spec, args = std::move(args), respond = std::move(respond), post = post_to_main_]() mutable {
    auto reply = std::make_shared<Reply>(run_guarded(*spec, std::move(args)));
    post([respond = std::move(respond), reply]() { respond(std::move(*reply)); });
  });
  return true;
}

}  // namespace velmora
