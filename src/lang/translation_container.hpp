#pragma once
// The LibreTranslate server run as a docker container on the user's machine. Every call asks
// docker afresh: the program keeps nothing about the container, which outlives it.
#include <cstdint>
#include <string>
#include <vector>

#include "util/process.hpp"
#include "util/result.hpp"

namespace velmora {

enum class ContainerState { running, stopped, absent, unavailable };

// "running", "stopped", "absent" or "unavailable": what the page receives.
const char* container_state_text(ContainerState state);

inline constexpr const char* kContainerName = "velmora-libretranslate";
inline constexpr const char* kModelVolume = "velmora-libretranslate-models";
inline constexpr const char* kModelMountPoint = "/home/libretranslate/.local";
inline constexpr const char* kServerImage = "libretranslate/libretranslate:latest";
inline constexpr std::uint16_t kServerPortInside = 5000;
inline constexpr const char* kServerLanguages = "fr,en,es,it,de,ja,zh-Hans";

// Which program plays docker: "docker" from the search path, or another for tests.
struct DockerSettings {
  std::string program = "docker";
};

// Runs docker with `args`, standard input closed, both outputs captured, waiting however long
// it takes (a "run" may download the image first). The error is the system's text when the
// program cannot be started.
Result<ProcessOutput> docker(const std::vector<std::string>& args, const DockerSettings& settings = {});

// docker's standard error, decoded with replacement and trimmed.
std::string stderr_of(const ProcessOutput& output);

// Never fails: every problem reads as "absent" or "unavailable".
ContainerState container_state(const DockerSettings& settings = {});

// Starts the stopped container or creates it with the server on `port` of the loopback
// address; answers the state read afterwards.
Result<ContainerState> start_container(std::uint16_t port, const DockerSettings& settings = {});

// Stops the running container; answers the state read afterwards.
Result<ContainerState> stop_container(const DockerSettings& settings = {});

}  // namespace velmora
