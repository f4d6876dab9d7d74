// Locating and reading the public CPU test vectors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// The vector folder: $KX_TESTDATA when set, else ../shared/testdata beside the
// source tree. Empty when neither exists; `testdata_missing_message` says why.
std::optional<std::filesystem::path> testdata_dir();
std::string testdata_missing_message();

// The whole content of a gzip'd file, decompressed. Throws std::runtime_error
// with the path when the file cannot be read.
std::string read_gzip_file(const std::filesystem::path& path);

}  // namespace test_support
