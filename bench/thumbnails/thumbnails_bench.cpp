// Thumbnails of large photographs at maxSize 1600: 24 JPEGs of 6000 x 4000 plus a few PNG
// and WebP pictures of the same size, built one after another into an empty cache, against
// vipsthumbnail (libvips-tools) making the same thumbnails of the same files in one process,
// round by round in turn. Then the cost of a cache hit against a cold build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "book/thumbnails.hpp"
#include "support/temp_folder.hpp"
#include "test_images.hpp"
#include "util/process.hpp"
#include "../support/timing.hpp"

using namespace velmora;
namespace fs = std::filesystem;
using namespace velmora::bench;

int main() {
  const char* count_text = std::getenv("THUMBNAIL_BENCH_JPEGS");
  const int jpegs = count_text ? std::max(1, std::atoi(count_text)) : 24;
  constexpr int pngs = 2, webps = 2, rounds = 5;
  constexpr std::uint32_t max_size = 1600;

  testing::TempFolder dir;
  std::vector<std::string> sources;
  const auto generation = Clock::now();
  for (int i = 0; i < jpegs + pngs + webps; ++i) {
    const auto kind = i < jpegs ? testing::Kind::jpeg : i < jpegs + pngs ? testing::Kind::png : testing::Kind::webp;
    const char* extension = kind == testing::Kind::jpeg ? "jpg" : kind == testing::Kind::png ? "png" : "webp";
    const fs::path source = dir / ("photo-" + std::to_string(i) + "." + extension);
    testing::write_picture(source, kind, 6000, 4000);
    sources.push_back(source.string());
  }
  std::printf("made %d JPEG, %d PNG, %d WebP pictures of 6000 x 4000 in %.1f s\n", jpegs, pngs, webps,
              ms_since(generation) / 1000);

  // Two groups, each timed against its own vipsthumbnail run: JPEG decodes shrink on load,
  // PNG has no such shortcut and dominates any mixed figure.
  struct Group {
    const char* label;
    std::vector<std::string> sources;
    int rounds;
    std::vector<double> ours_ms, anchor_ms;
  };
  // The small group gets more rounds: four pictures alone give a noisy median.
  Group groups[] = {{"JPEG", {sources.begin(), sources.begin() + jpegs}, 3, {}, {}},
                    {"PNG + WebP", {sources.begin() + jpegs, sources.end()}, 5, {}, {}}};
  const fs::path cache = dir / "cache";
  for (int round = 0; round < rounds; ++round) {
    for (auto& group : groups) {
      if (round >= group.rounds) continue;
      fs::remove_all(cache);
      auto start = Clock::now();
      for (const auto& source : group.sources) {
        auto shown = thumbnail_path(cache, source, max_size);
        if (!shown || *shown == source) {
          std::fprintf(stderr, "no thumbnail for %s: %s\n", source.c_str(), shown ? "shown as is" : shown.error().c_str());
          return 1;
        }
      }
      group.ours_ms.push_back(ms_since(start) / static_cast<double>(group.sources.size()));

      const fs::path out = dir / "anchor";
      fs::remove_all(out);
      fs::create_directories(out);
      ProcessRequest anchor;
      anchor.argv = {"vipsthumbnail", "--size", "1600x1600", "-o", (out / "%s.jpg").string()};
      anchor.argv.insert(anchor.argv.end(), group.sources.begin(), group.sources.end());
      start = Clock::now();
      auto ran = run_process(anchor);
      group.anchor_ms.push_back(ms_since(start) / static_cast<double>(group.sources.size()));
      if (!ran || !ran->success()) {
        std::fprintf(stderr, "vipsthumbnail failed: %s\n", ran ? ran->stderr_text.c_str() : ran.error().c_str());
        return 1;
      }
    }
  }
  // The cache now holds the last group; build the rest again for the hits below.
  for (const auto& source : sources) {
    if (!thumbnail_path(cache, source, max_size)) return 1;
  }

  // Cache hits: every picture again, several times, against the warm cache.
  std::vector<double> hit_us;
  for (int pass = 0; pass < 5; ++pass) {
    for (const auto& source : sources) {
      const auto start = Clock::now();
      auto shown = thumbnail_path(cache, source, max_size);
      hit_us.push_back(ms_since(start) * 1000);
      if (!shown || *shown == source) return 1;
    }
  }

  for (const auto& group : groups) {
    const double ours = median(group.ours_ms), anchor = median(group.anchor_ms);
    std::printf("%s cold thumbnail: %.1f ms/picture; vipsthumbnail: %.1f ms/picture; ratio %.2f (goal <= 1.0)\n",
                group.label, ours, anchor, ours / anchor);
  }
  const double fastest_cold = median(groups[0].ours_ms);
  const double hit = median(hit_us);
  std::printf("cache hit: %.1f us; %.3f%% of a cold JPEG thumbnail (goal < 2%%)\n", hit, 100 * hit / (fastest_cold * 1000));
  return 0;
}
