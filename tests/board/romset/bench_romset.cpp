// Loading a full-size synthetic set of the racing game's layout (about 68 MB
// of images, deflated) against `unzip -p SET.zip > /dev/null` on the same
// archive. The load's counter vs_unzip is its time over unzip's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "board/romset/romset_fixture.h"

// Builds one synthetic set on disk, then times two ways of unpacking it: an unzip child process
// and the set's own load_zip. The archives and listings are made on the first call of shared_set,
// and both benchmarks work from them. unzip_p has to run before load_zip, because it leaves the
// mean time of one unzip run in unzip_seconds, which load_zip divides by. Google Benchmark runs
// them in the order they are registered here.
extern char** environ;

namespace {

using namespace romset_test;

// ROM-like content: stretches of noise, of one repeated byte and of a small
// alphabet, so that deflate packs it to roughly half.
bytes rom_like(size_t n, uint32_t seed) {
  bytes noise = pattern(n, seed);
  bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    // The kind of content changes every 512 bytes and the seed shifts the cycle. With seed 500,
    // block 0 gives 500 % 3 = 2, the small alphabet; block 1 is noise and block 2 repeats the byte
    // 2.
    switch ((i / 512 + seed) % 3) {
      case 0:
        out[i] = noise[i];
        break;
      case 1:
        out[i] = static_cast<uint8_t>(i / 512);
        break;
      default:
        out[i] = static_cast<uint8_t>('a' + noise[i] % 6);
        break;
    }
  }
  return out;
}

// folder is declared first because archive and bios take their paths from it during
// initialisation. image_bytes counts the files of the set but not the firmware.
struct synthetic_set {
  scratch_folder folder;
  std::string archive = folder.file("qd.zip");
  std::string bios = folder.file("karvexio.zip");
  size_t image_bytes = 0;

  synthetic_set() {
    const romset& qd = *find_romset("qd");
    constexpr size_t MiB = 1 << 20;
    const size_t own_sizes[28] = {4 * MiB,   4 * MiB,   128 << 10, 128 << 10, 4 * MiB, 4 * MiB,
                                  4 * MiB,   4 * MiB,   4 * MiB,   4 * MiB,   4 * MiB, 4 * MiB,
                                  8 << 10,   512 << 10, 4 * MiB,   4 * MiB,   2 * MiB, 2 * MiB,
                                  2 * MiB,   2 * MiB,   2 * MiB,   2 * MiB,   2 * MiB, 2 * MiB,
                                  512 << 10, 512 << 10, 512 << 10, 512 << 10};
    const size_t common_sizes[7] = {128 << 10, 128 << 10, 128 << 10, 128 << 10,
                                    128 << 10, 128 << 10, 128 << 10};
    std::vector<zip_entry> members;
    std::string common_listing, own_listing;
    auto add = [&](const std::string& name, bytes data, std::string& listing) {
      char line[64];
      // The CRC-32 and the size have to be taken before data is moved into members.
      std::snprintf(line, sizeof line, "%s %08x\n", name.c_str(), crc_of(data));
      listing += line;
      image_bytes += data.size();
      members.push_back({name, std::move(data), true});
    };
    for (size_t i = 0; i < 7; ++i)
      add("common" + std::to_string(i), rom_like(common_sizes[i], 500 + i), common_listing);
    for (size_t i = 0; i < qd.file_count; ++i)
      add("qd" + std::to_string(i), rom_like(own_sizes[i], 600 + i), own_listing);
    // The loader finds the firmware by its CRC-32, so these bytes are made to have the expected
    // one. The listing names both firmware images, though only the first is packed.
    bytes firmware = with_crc(rom_like(32 << 10, 700), io_bios_crc);
    char line[64];
    std::snprintf(line, sizeof line, "ioboard-1.ic2 %08x\nioboard2.ic %08x\n", io_bios_crc,
                  adv_io_bios_crc);
    common_listing += line;
    write_text(folder.file("assets/games/common.romset"), common_listing);
    write_text(folder.file("assets/games/qd/qd.romset"), own_listing);
    set_romset_assets_folder(folder.path() / "assets");
    make_zip(archive, members);
    make_zip(bios, {{"ioboard-1.ic2", firmware, true}});
  }
};

synthetic_set& shared_set() {
  static synthetic_set set;
  return set;
}

void run_unzip(const std::string& archive) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // argv takes writable char pointers, hence this copy and the two arrays.
  std::string path = archive;
  char unzip[] = "unzip";
  char flag[] = "-p";
  char* argv[] = {unzip, flag, path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start unzip");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("unzip failed");
}

double unzip_seconds = 0;

void unzip_p(benchmark::State& state) {
  synthetic_set& set = shared_set();
  for (auto _ : state) run_unzip(set.archive);
  // These extra runs are timed by hand to get a mean that load_zip can use: 0.9 s for the three
  // gives 0.3.
  auto start = std::chrono::steady_clock::now();
  constexpr int runs = 3;
  for (int i = 0; i < runs; ++i) run_unzip(set.archive);
  unzip_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.image_bytes));
}
// Real time is used because unzip works in a child process, outside this process's own CPU time.
BENCHMARK(unzip_p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void load_zip(benchmark::State& state) {
  synthetic_set& set = shared_set();
  const romset& qd = *find_romset("qd");
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    romset_load_result result = qd.load_zip({set.archive, set.bios});
    // The clock is read before the result is checked and freed, so total holds the load alone.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(result.regions.maincpu.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.image_bytes));
  // Zero means unzip_p has not run, for instance when a filter left it out, and then there is no
  // counter. With 1.2 s over 4 loads and 0.6 s per unzip it reads 0.3 / 0.6 = 0.5.
  if (unzip_seconds > 0) state.counters["vs_unzip"] = total / state.iterations() / unzip_seconds;
}
BENCHMARK(load_zip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
