/*
 * Drives a translation server hosted in docker through the docker command line. Each public
 * function builds an argument list, runs it through docker(), and judges the outcome from the exit
 * status, standard output and trimmed standard error. container_state is the one probe:
 * start_container and stop_container consult it first, act, and then answer a fresh probe. Nothing
 * is cached between calls. A restarted container gets its port mapping checked, because docker
 * keeps the mapping it was created with.
 */
#include "lang/translation_container.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "util/white_space.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// Lower-cases ASCII letters byte by byte so docker's messages match whatever their capitalisation.
// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Used when the docker program could not be launched at all, as opposed to docker running and then
// failing.
std::string cannot_run_docker(const std::string& cause) { return "Impossible d'exécuter docker : " + cause; }

// The host ports the container publishes for the server's port, from lines such as
// "127.0.0.1:5000" or "[::]:5000".
std::vector<std::uint16_t> published_ports(std::string_view listing) {
  std::vector<std::uint16_t> ports;
  while (!listing.empty()) {
    const auto end = listing.find('\n');
    const std::string_view line = trim_white_space(listing.substr(0, end));
    // Steps past the line and its newline. A last line without a newline consumes the rest of the
    // listing, which ends the loop.
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    // The last colon is taken so that "[::]:5000" yields the digits after the brackets. A line
    // with no colon is skipped.
    const auto colon = line.rfind(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view digits = line.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [rest, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (failure == std::errc() && rest == digits.data() + digits.size()) ports.push_back(port);
  }
  return ports;
}

// A container started again keeps the port mapping it was created with, which may not be the
// port the author now asks for; answering "running" then would send every request to a port
// where nothing listens. The container stays as it is: it is the author's, and the message
// names the port it really answers on. When docker cannot tell, nothing is claimed.
std::optional<std::string> port_mismatch(std::uint16_t port, const DockerSettings& settings) {
  // Asks docker which host addresses map to the server's port 5000/tcp inside the container. If
  // docker cannot even be launched, no claim is made.
  auto listing = docker({"port", kContainerName, std::to_string(kServerPortInside) + "/tcp"}, settings);
  if (!listing) return std::nullopt;
  const std::string not_published = std::string("Le conteneur ") + kContainerName +
                                    " est démarré, mais il ne publie pas le port du serveur sur cette machine.";
  if (!listing->success()) {
    // A failure whose standard error mentions "no public port" means nothing is published for that
    // port. Any other failure leaves the question open.
    if (lower_ascii(stderr_of(*listing)).find("no public port") != std::string::npos) return not_published;
    return std::nullopt;
  }
  const auto ports = published_ports(to_valid_utf8(listing->stdout_text));
  // A successful answer with no parseable line also counts as not published.
  if (ports.empty()) return not_published;
  if (std::find(ports.begin(), ports.end(), port) != ports.end()) return std::nullopt;
  return std::string("Le conteneur ") + kContainerName + " est démarré, mais il répond sur le port " +
         std::to_string(ports.front()) + " et non sur le port " + std::to_string(port) + " demandé.";
}

}  // namespace

// The unavailable case falls through to the final return, which also covers any value outside the
// enumeration.
const char* container_state_text(ContainerState state) {
  switch (state) {
    case ContainerState::running:
      return "running";
    case ContainerState::stopped:
      return "stopped";
    case ContainerState::absent:
      return "absent";
    case ContainerState::unavailable:
      break;
  }
  return "unavailable";
}

// settings.program becomes argv[0], followed by args unchanged. The reserve sizes the vector for
// that one extra element.
Result<ProcessOutput> docker(const std::vector<std::string>& args, const DockerSettings& settings) {
  ProcessRequest request;
  request.argv.reserve(args.size() + 1);
  request.argv.push_back(settings.program);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  return run_process(request);
}

std::string stderr_of(const ProcessOutput& output) {
  return std::string(trim_white_space(to_valid_utf8(output.stderr_text)));
}

// If docker cannot be launched, the result is unavailable. A failing inspect means absent only
// when standard error contains "no such", case ignored; any other failure means unavailable. On
// success, a printed Running flag of "true" means running and anything else means stopped.
ContainerState container_state(const DockerSettings& settings) {
  auto inspected = docker({"inspect", "-f", "{{.State.Running}}", kContainerName}, settings);
  if (!inspected) return ContainerState::unavailable;
  if (!inspected->success()) {
    return lower_ascii(stderr_of(*inspected)).find("no such") != std::string::npos ? ContainerState::absent
                                                                                   : ContainerState::unavailable;
  }
  return trim_white_space(to_valid_utf8(inspected->stdout_text)) == "true" ? ContainerState::running
                                                                           : ContainerState::stopped;
}

// A running container is answered at once and an unavailable docker is an error. A stopped
// container is started again; an absent one is created with docker run. Each docker failure
// becomes an error carrying docker's standard error.
Result<ContainerState> start_container(std::uint16_t port, const DockerSettings& settings) {
  const ContainerState state = container_state(settings);
  if (state == ContainerState::running) return state;
  if (state == ContainerState::unavailable) {
    return make_error("Docker est indisponible (non installé, démon arrêté ou droits insuffisants).");
  }
  const bool restarting = state == ContainerState::stopped;
  std::vector<std::string> args;
  if (restarting) {
    args = {"start", kContainerName};
  } else {
    // Published on the loopback address only: the server is for this machine.
    args = {"run",
            "-d",
            "--name",
            kContainerName,
            "-p",
            "127.0.0.1:" + std::to_string(port) + ":" + std::to_string(kServerPortInside),
            "-e",
            std::string("LT_LOAD_ONLY=") + kServerLanguages,
            "-e",
            "LT_UPDATE_MODELS=true",
            "-v",
            std::string(kModelVolume) + ":" + kModelMountPoint,
            kServerImage};
  }
  auto started = docker(args, settings);
  if (!started) return make_error(cannot_run_docker(started.error()));
  if (!started->success()) return make_error("Échec du démarrage : " + stderr_of(*started));
  if (restarting) {
    // A restarted container that answers on another port is reported as an error, yet it stays
    // running.
    if (auto mismatch = port_mismatch(port, settings)) return make_error(std::move(*mismatch));
  }
  // A fresh probe, so a container that exits right after starting reads as stopped.
  return container_state(settings);
}

Result<ContainerState> stop_container(const DockerSettings& settings) {
  // Any state other than running is answered as probed, without calling docker stop.
  if (container_state(settings) != ContainerState::running) return container_state(settings);
  auto stopped = docker({"stop", kContainerName}, settings);
  if (!stopped) return make_error(cannot_run_docker(stopped.error()));
  if (!stopped->success()) return make_error("Échec de l'arrêt : " + stderr_of(*stopped));
  return container_state(settings);
}

}  // namespace velmora
