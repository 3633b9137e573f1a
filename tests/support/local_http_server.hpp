/*
 * Listens on a port the kernel picks and runs one acceptor thread that hands each accepted
 * connection to a worker thread of its own. Each worker parses the request, records it under the
 * shared mutex, asks the handler for a response and writes that back before closing. Destroying
 * the server stops accepting, then joins the acceptor and every worker, so it waits out any delay
 * a handler is still sleeping.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that stand in for services which cannot run
// here. Each connection carries one request; the handler answers it (and may sleep first to
// exercise time-outs). Requests are recorded for the test to inspect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct HttpTestRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpTestResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};
  std::string location;  // sent as the Location header when not empty
};

class LocalHttpServer {
 public:
  using Handler = std::function<HttpTestResponse(const HttpTestRequest&)>;

  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below reads the chosen one back
    // into address, so several servers in one test never collide.
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  ~LocalHttpServer() {
    // Set before the listener is closed so the acceptor, which returns from poll at least every
    // 100 ms, sees it and leaves its loop.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The acceptor is joined before the workers so that no new thread can be added to workers_
    // while this loop walks it.
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) worker.join();
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpTestRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd fd{listener_, POLLIN, 0};
      // Polling with a 100 ms time-out, rather than blocking in accept, lets the loop check
      // stopping_ at least that often.
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }

  static bool read_more(int fd, std::string& into) {
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  void serve(int client) {
    std::string data;
    std::size_t header_end;
    // Reads until the blank line that ends the headers. A peer that closes before that gets no
    // reply, and its request is not recorded.
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(client, data)) return (void)::close(client);
    }
    HttpTestRequest request;
    const std::string head = data.substr(0, header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    // line_end points at the CRLF before each header line. The last line runs to the end of head,
    // where find gives npos and the loop ends. Lines without a colon are skipped.
    while (line_end != std::string::npos && line_end < head.size()) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
      if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Names are lower-cased so that tests can look up "content-type" whatever case the client
        // sent.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers[name] = value;
      }
      line_end = next;
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end()) {
      length = std::stoul(found->second);
    }
    // Body bytes that arrived with the headers are kept, then more is read until Content-Length is
    // reached. Without that header, the body is only what came with the headers.
    request.body = data.substr(header_end + 4);
    while (request.body.size() < length && read_more(client, request.body)) {
    }
    {
      // Recorded before the handler and its delay run, so a request whose client has already given
      // up is still listed.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const HttpTestResponse response = handler_(request);
    if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);
    // The reason phrase is always the word Status. Connection: close matches closing the socket
    // after this single reply.
    const std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nContent-Type: " +
                              response.content_type +
                              (response.location.empty() ? "" : "\r\nLocation: " + response.location) +
                              "\r\nContent-Length: " + std::to_string(response.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + response.body;
    std::string_view rest = reply;
    while (!rest.empty()) {
      // MSG_NOSIGNAL makes a client that has gone, such as one that timed out during the delay,
      // produce a failed send instead of a SIGPIPE that would end the test program. Partial sends
      // resume from rest.
      const ssize_t n = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(client);
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<HttpTestRequest> requests_;
};

}  // namespace velmora::testing
