#include <gtest/gtest.h>

#include "shell/desktop/local_file_url.hpp"

namespace velmora {
namespace {

TEST(LocalFileUrl, DecodesThePagesEncodedPaths) {
  struct Case {
    const char* encoded;
    std::optional<std::string> path;
  } cases[] = {
      {"/home/a/livre/images/cover.png", "/home/a/livre/images/cover.png"},
      {"/home/a/Mon%20livre/images/%C3%A9t%C3%A9.png", "/home/a/Mon livre/images/été.png"},
      {"/tmp/a%25b%23c%3Fd", "/tmp/a%b#c?d"},  // characters a URL would otherwise cut at
      {"/tmp/%2e%2E/x", "/tmp/../x"},            // any path is served; nothing is hidden
      {"/tmp/bad%zz", std::nullopt},
      {"/tmp/short%4", std::nullopt},
      {"/tmp/nul%00byte", std::nullopt},
      {"relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_file_path(c.encoded), c.path) << c.encoded;
}

}  // namespace
}  // namespace velmora
