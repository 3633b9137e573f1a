// write_text_file then read_text_file of a 6 MB manuscript through the command handler (JSON
// in, JSON out), against the floor of the same bytes written with write+fsync+rename, read
// back, plus one JSON parse and one dump of the same payload.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/file_io.hpp"
#include "../support/timing.hpp"

using namespace velmora;
using namespace velmora::bench;

namespace {

// Repeats one paragraph until the text reaches the requested size, so it can end up to one
// paragraph over. A heading goes in whenever size % 40000 is smaller than the paragraph's byte
// length. That happens at size 0 and about once per 40,000 bytes afterwards.
std::string manuscript(std::size_t bytes) {
  std::string text;
  const std::string paragraph =
      "Il était une fois une autrice qui écrivait « sans relâche » des chapitres entiers, "
      "et chaque mot comptait.\n";
  while (text.size() < bytes) {
    if (text.size() % 40000 < paragraph.size()) text += "** Chapitre\n";
    text += paragraph;
  }
  return text;
}

}  // namespace

int main() {
  testing::TempFolder dir;
  const std::string path = (dir / "livre.org").string();
  // 6 MiB, that is 6,291,456 bytes.
  const std::string text = manuscript(6 * 1024 * 1024);
  testing::CommandHarness harness;
  // Serialised once, outside timing. Each round parses this same string again, as if a request had
  // just arrived.
  const std::string request_json = dump_json(Json{{"path", path}, {"content", text}});

  std::vector<double> handler_ms, floor_ms;
  for (int round = 0; round < 15; ++round) {
    auto start = Clock::now();
    {
      // The handler's measured path is parse, write, dump the reply, then parse a read request,
      // read and dump the reply. This is the JSON-in, JSON-out round trip a caller sees.
      Json args = Json::parse(request_json);
      Reply w = harness.call("write_text_file", args);
      std::string out_w = dump_json(w.value);
      Reply r = harness.call("read_text_file", Json::parse(dump_json(Json{{"path", path}})));
      std::string out_r = dump_json(r.value);
      // A reply shorter than the manuscript means the content did not come back whole.
      if (r.is_error() || out_r.size() < text.size()) return 1;
    }
    handler_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    start = Clock::now();
    {
      // The floor does the same disk work by hand: write a temporary file, fsync, rename over the
      // target, and read it back.
      const std::string tmp = path + ".floor";
      int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (!write_all(fd, text)) return 1;
      ::fsync(fd);
      ::close(fd);
      ::rename(tmp.c_str(), (path + ".f").c_str());
      auto back = read_file(path + ".f");
      // One parse and one dump of the same payload stand for the JSON work any handler must do.
      // Wrapping the text in Json makes the dump escape it as a string.
      Json parsed = Json::parse(request_json);
      std::string dumped = dump_json(Json(*back));
      if (dumped.size() < text.size()) return 1;
    }
    floor_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // With fifteen rounds, median picks the eighth fastest (index 7).
  const double h = median(handler_ms), f = median(floor_ms);
  std::printf("write+read 6 MB through the handler: %.1f ms; floor: %.1f ms; ratio %.2f (goal <= 1.2)\n", h, f, h / f);
  return 0;
}
