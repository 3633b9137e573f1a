// encrypt_book and decrypt_book through the command handler on a generated book folder
// (Org text and incompressible "images"), against the pipelines `tar -cz | age -r` and
// `age -d | tar -xz` on the same folder in the same run. Also prints the bench process's peak
// resident memory next to the book's size: the commands stream, so it stays far below it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "publish/book_crypto.hpp"
#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/process.hpp"

using namespace velmora;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the peak resident memory of this process only, not of child processes such as the shell
// pipelines. On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives whole megabytes,
// truncated (153,600 kB gives 150). It is a peak, so it never goes down: a later reading also
// covers everything measured before it.
long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Writes `megabytes` of book: a fifth Org chapters, the rest photo-like noise, in files of a
// few megabytes, through a small buffer so that generating costs no memory.
void generate_book(const fs::path& book, std::size_t megabytes) {
  // A fixed seed gives the same book in every run, so figures from different runs compare like
  // with like.
  std::mt19937_64 random(42);
  const std::string paragraph =
      "Il était une fois une autrice qui écrivait « sans relâche » des chapitres entiers, et chaque mot "
      "comptait pour elle comme une pierre posée sur le chemin du retour.\n";
  // Shifting by 20 turns megabytes into bytes. With the default of 300 that is 314,572,800 bytes,
  // of which the first fifth, 62,914,560 bytes (60 MiB), is text.
  const std::size_t total = megabytes << 20;
  const std::size_t text_bytes = total / 5;
  std::size_t written = 0;
  std::vector<char> block(1 << 20);
  // Each pass makes one file of up to four 1 MiB blocks. The kind is chosen once, at the file's
  // start, so a file that crosses text_bytes stays Org. With 10 MB the text fifth is 2 MiB, but
  // file 0 still writes 4 MiB of text. With 300 MB there are 75 files: chapitre_0 to chapitre_14,
  // then photo_15 to photo_74.
  for (int n = 0; written < total; ++n) {
    const bool text = written < text_bytes;
    const fs::path file = text ? book / "chapitres" / ("chapitre_" + std::to_string(n) + ".org")
                               : book / "images" / ("photo_" + std::to_string(n) + ".jpg");
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (int mb = 0; mb < 4 && written < total; ++mb) {
      if (text) {
        // The offset n * 7 shifts the paragraph by a different amount in each chapter, so no two
        // files start alike.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = paragraph[(i + n * 7) % paragraph.size()];
        // Vary the text a little so that it compresses like prose, not like one repeated line.
        for (std::size_t i = 0; i < block.size(); i += 97) block[i] = static_cast<char>('a' + random() % 26);
      } else {
        // Each 64-bit draw fills 8 bytes. The block size of 1 MiB is a multiple of 8, so copy_n
        // never writes past the end.
        for (std::size_t i = 0; i < block.size(); i += 8) {
          const std::uint64_t r = random();
          std::copy_n(reinterpret_cast<const char*>(&r), 8, block.data() + i);
        }
      }
      // A whole block is always written. Since total is a whole number of MiB, written stops
      // exactly at total.
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      written += block.size();
    }
  }
  // These small files come after the loop. They give the folder a top-level Org file and a hidden
  // dotfile, which `tar -C book .` also picks up.
  std::ofstream(book / "livre.org") << "#+TITLE: Banc d'essai\n";
  std::ofstream(book / ".cache") << "caché\n";
}

// Seconds as a fraction on the steady clock, so that wall-clock adjustments cannot distort a
// timing.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs through `sh -c` so that pipes, redirections and `&&` work. The measured time includes
// starting the shell. Any failure ends the whole bench with status 1, printing the script and,
// when the process ran, its stderr.
double run_shell(const std::string& script) {
  const auto start = Clock::now();
  auto output = run_process(ProcessRequest{{"sh", "-c", script}});
  if (!output || !output->success()) {
    std::fprintf(stderr, "pipeline failed: %s\n%s\n", script.c_str(), output ? output->stderr_text.c_str() : "");
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  // The default is 300 MB. An argument that strtoul cannot parse gives 0, and the book then holds
  // only the two small files.
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  testing::TempFolder dir;
  const fs::path book = dir / "livre";
  generate_book(book, megabytes);
  // The private key is written to a file because `age -d -i` reads identities from a file. The
  // command handler takes the key directly instead.
  const KeyPair keys = generate_keypair();
  std::ofstream(dir / "key.txt") << keys.private_key << "\n";
  // Taken after generation and key setup, so the difference from the later reading is what the
  // commands and pipelines added to this process.
  const long rss_before = peak_rss_mb();

  testing::CommandHarness harness;
  std::vector<double> ours_encrypt, ours_decrypt, pipe_encrypt, pipe_decrypt;
  const int rounds = 2;
  for (int round = 0; round < rounds; ++round) {
    const std::string tag = std::to_string(round);
    const fs::path archive = dir / ("ours" + tag + ".livre.age");
    auto start = Clock::now();
    // deleteSource is false so the book survives for the pipeline and for the next round.
    // passphrase is null and publicKeys carries the recipient.
    Reply encrypted = harness.call("encrypt_book", Json{{"bookPath", book.string()},
                                                        {"outputPath", archive.string()},
                                                        {"passphrase", nullptr},
                                                        {"publicKeys", keys.public_key},
                                                        {"deleteSource", false}});
    // The time is recorded before the error check, but a failure returns at once, so a failed call
    // never reaches the summary.
    ours_encrypt.push_back(seconds_since(start));
    // The comma expression prints the error and then returns 1 from main.
    if (encrypted.is_error()) return std::fprintf(stderr, "%s\n", encrypted.error.c_str()), 1;

    start = Clock::now();
    Reply decrypted = harness.call("decrypt_book", Json{{"archivePath", archive.string()},
                                                        {"outputPath", (dir / ("ours" + tag)).string()},
                                                        {"passphrase", nullptr},
                                                        {"privateKeys", keys.private_key}});
    ours_decrypt.push_back(seconds_since(start));
    if (decrypted.is_error()) return std::fprintf(stderr, "%s\n", decrypted.error.c_str()), 1;

    const std::string pipe_archive = (dir / ("pipe" + tag + ".age")).string();
    // Paths sit inside single quotes in the shell script, while the public key is passed unquoted.
    // The trailing `sync -f` flushes the filesystem that holds the archive, so the pipeline's time
    // includes getting its bytes to disk.
    pipe_encrypt.push_back(run_shell("tar -cz -C '" + book.string() + "' . | age -r " + keys.public_key + " > '" +
                                     pipe_archive + "' && sync -f '" + pipe_archive + "'"));
    const std::string pipe_out = (dir / ("pipe" + tag)).string();
    // `tar -x -C` needs an existing directory, and the directory is removed at the end of each
    // round.
    fs::create_directories(pipe_out);
    pipe_decrypt.push_back(run_shell("age -d -i '" + (dir / "key.txt").string() + "' '" + pipe_archive +
                                     "' | tar -xz -C '" + pipe_out + "'"));
    // Clearing both outputs and both archives keeps at most one copy of each on disk. It also
    // means every round writes into paths that do not exist yet.
    fs::remove_all(dir / ("ours" + tag));
    fs::remove_all(pipe_out);
    fs::remove(archive);
    fs::remove(pipe_archive);
  }
  // Takes the fastest round, not the median, since there are only two rounds. The vector is taken
  // by value, which leaves the originals untouched.
  const auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  const double oe = best(ours_encrypt), pe = best(pipe_encrypt), od = best(ours_decrypt), pd = best(pipe_decrypt);
  std::printf("book: %zu MB (a fifth Org text, the rest incompressible images); best of %d rounds\n", megabytes, rounds);
  // A ratio below 1 means encrypt_book beat the pipeline. Either the handler or the pipeline may
  // include time the other does not, such as shell start or the final sync.
  std::printf("encrypt_book: %.2f s; tar -cz | age -r: %.2f s; ratio %.2f (goal <= 1.0)\n", oe, pe, oe / pe);
  std::printf("decrypt_book: %.2f s; age -d | tar -xz: %.2f s; ratio %.2f (goal <= 1.0)\n", od, pd, od / pd);
  // The second reading is the peak over the whole run, including generation and both commands. If
  // it stays near the first, the commands did not hold the book in memory.
  std::printf("peak memory of this process: %ld MB before the commands, %ld MB after (book: %zu MB)\n", rss_before,
              peak_rss_mb(), megabytes);
  return 0;
}
