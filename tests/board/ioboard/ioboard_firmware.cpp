/*
 * Loads the assembled test firmware of one variant as raw bytes from the folder that the build
 * passes in as a macro.
 */
#include "ioboard_firmware.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace ioboard_test {

std::vector<uint8_t> firmware(int variant) {
  const std::string folder = KX_IOBOARD_FIRMWARE_DIR;
  if (folder.empty()) {
    // This failure does not stop the test, which goes on with an empty image.
    ADD_FAILURE() << "the I/O board test firmware was not assembled: z80asm was not found when "
                     "the build was configured (install it, see scripts/packages.txt)";
    return {};
  }
  const std::string path = folder + "/ioboard_firmware_" + std::to_string(variant) + ".bin";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot open the assembled I/O board firmware " << path;
    return {};
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace ioboard_test
