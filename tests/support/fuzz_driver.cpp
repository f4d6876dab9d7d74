// Runs a fuzz harness over files without libFuzzer: each argument is a file or
// a folder of files; every file is handed to the harness once (in the
// sanitizer build, a fixed sample of a folder's files in name order). With
// no arguments the harness gets a few fixed inputs, so that the ctest run
// still exercises it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/test_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(data.data(), data.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::vector<uint8_t> data;
    LLVMFuzzerTestOneInput(data.data(), 0);
    for (int seed = 0; seed < 64; ++seed) {
      data.clear();
      uint32_t x = 0x9e3779b9u * static_cast<uint32_t>(seed + 1);
      for (int i = 0; i < seed * 16; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data.push_back(static_cast<uint8_t>(x));
      }
      LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    return 0;
  }
  size_t count = 0;
  size_t found = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (size_t index = 0; index < files.size(); ++index) {
        if (kx_test::in_sample(index)) run_file(files[index]), ++count;
      }
      found += files.size();
    } else {
      run_file(arg), ++count, ++found;
    }
  }
  std::printf("fuzz driver: ran %zu of %zu inputs\n", count, found);
  return 0;
}
