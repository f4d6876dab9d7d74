/*
 * Chains one 32-bit FNV-1a hash through the game's region images and then the version text. Each
 * step starts from the hash before it, so the order of the images is part of the result.
 */
#include <span>

#include "base/util/fnv1a.h"
#include "host/session/two_cabinets.h"

uint32_t game_fingerprint(const karvex_regions& regions, const std::string& version) {
  uint32_t hash = util::fnv1a32_start;
  for (const std::vector<uint8_t>* image :
       {&regions.maincpu, &regions.copro_tables, &regions.copro_data, &regions.polygons,
        &regions.sndcpu, &regions.pcm1, &regions.pcm2, &regions.ioboard})
    hash = util::fnv1a32(*image, hash);
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(version.data()),
                                      version.size());
  return util::fnv1a32(text, hash);
}
