// Feeds arbitrary bytes to the zip directory reader as an archive, then
// unpacks every member it lists.
#include <cstddef>
#include <cstdint>

#include "core/romset/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zip_archive archive;
  archive.bytes.assign(data, data + size);
  if (!parse_zip_directory(archive)) return 0;
  std::vector<uint8_t> output;
  for (const zip_member& member : archive.members) {
    // Members may claim up to 64 MiB; unpacking that much per input would
    // only slow the search down.
    if (member.size > (1u << 20)) continue;
    extract_zip_member(archive, member, output);
  }
  return 0;
}
