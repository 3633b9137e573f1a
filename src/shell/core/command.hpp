#pragma once
// One entry of the command table: a name, how it runs, and a function that reads its keys
// from the page's JSON object (in the table's order, stopping at the first failing key) and
// runs the body. Bodies are plain functions from typed arguments to a Result; they know
// nothing of the channel.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "shell/core/arguments.hpp"
#include "shell/core/reply.hpp"

namespace velmora {

// How the table says a command runs: on the main thread before the call returns, or as an
// asynchronous task (waiting on a server or child) or on the pool for blocking work.
enum class RunKind { main, task, pool };

// Which threads actually run an asynchronous command. Work that waits on a child process or
// a server gets its own lane so a hung child can never starve the bounded compute pool that
// decodes images and encrypts.
enum class Lane { main, waiting, compute };

struct CommandSpec {
  std::string name;
  RunKind run = RunKind::main;
  Lane lane = Lane::main;
  // Takes the arguments: their texts are moved into the body's parameters, never copied.
  std::function<Reply(Json args)> invoke;

  // Moves a pool command whose work waits on a child process to the waiting lane.
  CommandSpec&& waits_on_children() && {
    lane = Lane::waiting;
    return std::move(*this);
  }
};

namespace detail {

template <class... Kinds, std::size_t... I>
std::optional<std::string> read_keys([[maybe_unused]] Json& args, [[maybe_unused]] std::string_view command,
                                     [[maybe_unused]] const std::array<std::string_view, sizeof...(Kinds)>& keys,
                                     [[maybe_unused]] std::tuple<std::optional<typename Kinds::type>...>& values,
                                     std::index_sequence<I...>) {
  std::optional<std::string> failure;
  // Left to right, stopping at the first key that fails: later keys are never read.
  (void)((([&] {
            auto result = arg::take_key<Kinds>(args, command, keys[I]);
            if (!result) {
              failure = result.error();
              return false;
            }
            std::get<I>(values).emplace(std::move(result).value());
            return true;
          }()) &&
         ...));
  return failure;
}

}  // namespace detail

// command<arg::Text, arg::Text>("write_text_file", RunKind::main, {"path", "content"}, body)
// where body(std::string path, std::string content) returns a Result.
template <class... Kinds, class Body>
CommandSpec command(std::string_view name, RunKind run, std::array<std::string_view, sizeof...(Kinds)> keys,
                    Body body) {
  CommandSpec spec;
  spec.name = std::string(name);
  spec.run = run;
  spec.lane = run == RunKind::main ? Lane::main : run == RunKind::task ? Lane::waiting : Lane::compute;
  spec.invoke = [command_name = spec.name, keys, body = std::move(body)](Json args) -> Reply {
    std::tuple<std::optional<typename Kinds::type>...> values;
    if (auto failure = detail::read_keys<Kinds...>(args, command_name, keys, values, std::index_sequence_for<Kinds...>{})) {
      return Reply::of_error(*failure);
    }
    return to_reply(std::apply([&](auto&... value) { return body(std::move(*value)...); }, values));
  };
  return spec;
}

}  // namespace velmora
