// The twelve ROM images a board is built from. The board names this record
// karvex::regions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct karvex_regions {
  std::vector<uint8_t> maincpu;
  std::vector<uint8_t> copro_tables;
  std::vector<uint8_t> copro_data;
  std::vector<uint8_t> polygons;
  std::vector<uint8_t> sndcpu;
  std::vector<uint8_t> pcm1;
  std::vector<uint8_t> pcm2;
  std::vector<uint8_t> xgu_program;
  std::vector<uint8_t> ioboard;
  std::vector<uint8_t> ioboard2;
  std::vector<uint8_t> mpegcpu;
  std::vector<uint8_t> mpeg;       // an empty image is an absent one
  std::string_view game;           // the game's registry id
  bool isolated_playback = false;  // set only for a race replay's playback machine
};
