/*
 * Finds the folder of CPU test vectors and unpacks gzip'd files. The lookup and the message check
 * KX_TESTDATA in the same way, an empty value counting as unset, so the message speaks of the
 * place that was tried.
 */
#include "support/testdata.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

std::filesystem::path default_dir() {
  return std::filesystem::path(KX_SOURCE_ROOT) / ".." / "shared" / "testdata";
}

}  // namespace

std::optional<std::filesystem::path> testdata_dir() {
  std::error_code ec;
  if (const char* env = std::getenv("KX_TESTDATA"); env && *env) {
    std::filesystem::path dir(env);
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    if (std::filesystem::is_directory(dir, ec)) return dir;
    // No fallback here: using the default folder would hide a mistyped KX_TESTDATA.
    return std::nullopt;
  }
  auto dir = default_dir();
  if (std::filesystem::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

std::string testdata_missing_message() {
  if (const char* env = std::getenv("KX_TESTDATA"); env && *env)
    return std::string("CPU test vectors not found: KX_TESTDATA names ") + env +
           ", which is not a folder";
  return "CPU test vectors not found: set KX_TESTDATA or put them in " +
         default_dir().lexically_normal().string();
}

std::string read_gzip_file(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    int n = gzread(file, buffer, sizeof buffer);
    // Negative means a read or data error, zero the end; the handle is closed by hand before the
    // throw.
    if (n < 0) {
      gzclose(file);
      throw std::runtime_error("cannot decompress " + path.string());
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  gzclose(file);
  return out;
}

}  // namespace test_support
