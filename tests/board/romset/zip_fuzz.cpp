// Feeds arbitrary bytes to the zip directory reader as an archive, then
// unpacks every member it lists. The same bytes read as a file (directory
// and member data read from the open file) must list the same members and
// unpack them with the same outcome and bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/romset/zip.h"

namespace {

bool same_members(const zip_archive& a, const zip_archive& b) {
  if (a.members.size() != b.members.size()) return false;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const zip_member& x = a.members[i];
    const zip_member& y = b.members[i];
    if (x.name != y.name || x.crc != y.crc || x.compressed_size != y.compressed_size ||
        x.size != y.size || x.header_offset != y.header_offset || x.method != y.method)
      return false;
  }
  return true;
}

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "zip fuzz: the file and memory readers differ: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zip_archive archive;
  archive.bytes.assign(data, data + size);
  const bool listed = parse_zip_directory(archive);

  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("kx_zip_fuzz_" + std::to_string(::getpid()) + ".zip");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zip_archive from_file;
  const bool file_listed = read_zip_directory(path.string(), from_file);
  if (file_listed != listed) differ("listing");
  if (!listed) {
    std::filesystem::remove(path);
    return 0;
  }
  if (!same_members(archive, from_file)) differ("members");

  std::vector<uint8_t> output, file_output;
  for (size_t i = 0; i < archive.members.size(); ++i) {
    const zip_member& member = archive.members[i];
    // Members may claim up to 64 MiB; unpacking that much per input would
    // only slow the search down.
    if (member.size > (1u << 20)) continue;
    const bool whole = extract_zip_member(archive, member, output);
    const bool file_whole = extract_zip_member(from_file, from_file.members[i], file_output);
    if (whole != file_whole || (whole && output != file_output)) differ("a member");
  }
  std::filesystem::remove(path);
  return 0;
}
