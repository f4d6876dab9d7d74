// What outlives a run: the board's NVRAM ("nvram.sav"), the EEPROM of its I/O
// board ("eeprom_93c46.sav", or "eeprom.sav" on a board without one) and the
// game's own save data, all in the data folder. They are read once before the
// first reset, queued on the background saver when they change, and written
// at once at the end; every write goes through the atomic write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/ioboard/eeprom_93c46.h"

class bg_saver;
class game_host;
class karvex;

// Reading a game's own save file whole. A game's save data is small; a file
// far larger (above 64 MB) is no save of it.
enum class game_save_read { read, missing, unopenable, read_error, too_large };
game_save_read read_game_save_file(const std::string& path, std::string& data);
inline constexpr size_t max_game_data_bytes = 64u << 20;

class machine_saves {
 public:
  machine_saves(karvex& machine, game_host& host, const std::string& data_folder);

  const std::string& nvram_path() const { return nvram_path_; }
  const std::string& eeprom_path() const { return eeprom_path_; }
  const std::string& game_data_path() const { return game_data_path_; }

  // The board's files into the board: the NVRAM when the file has exactly its
  // size, the EEPROM when exactly 128 bytes, else the game's default image.
  // A replayed recording's EEPROM is taken instead of any file.
  void load(const std::vector<uint8_t>* recorded_eeprom = nullptr);
  // The game's own file, handed to the game host when it can be read.
  void load_game_data();

  // The EEPROM image that is saved: the first I/O board's, else the second's,
  // else the host's own store for a board without one.
  eeprom_image eeprom() const;
  void set_eeprom(std::span<const uint8_t, eeprom_image_bytes> image);

  // The change hash of the NVRAM and the EEPROM.
  uint64_t state_hash() const;
  uint64_t saved_hash() const { return save_hash_; }

  // The periodic test, once a pass: every 60 seconds the board's files are
  // queued when their hash changed, and the game's data when its generation did.
  void check(uint64_t now_ns, bg_saver& saver);
  // The game's data: queued during play, written at once at the end. False
  // when the write at the end failed (its reason logged).
  bool save_game_data(bool at_exit, bg_saver* saver);
  // The saves at a stop that is not the end (the machine halted): pending
  // settings reach the EEPROM and every file is queued on the saver, whose
  // newest content wins over anything queued before. False when the saver
  // has stopped.
  bool save_now(bg_saver& saver);
  // The saves at the end: pending settings reach the EEPROM, the saver writes
  // what it holds and stops, and every file is written at once. False when a
  // write failed; its reason has been logged.
  bool save_at_exit(bg_saver& saver);

 private:
  bool write_now(const std::string& path, const void* data, size_t size);

  karvex& machine_;
  game_host& host_;
  std::string nvram_path_;
  std::string eeprom_path_;
  std::string game_data_path_;  // empty: the game keeps no file
  uint64_t save_hash_ = 0;
  uint64_t next_check_ns_ = 0;
  uint64_t saved_generation_ = 0;
  bool data_queued_ = false;
};

// The change hash of NVRAM bytes and an EEPROM image.
uint64_t save_state_hash(std::span<const uint8_t> nvram,
                         std::span<const uint8_t, eeprom_image_bytes> eeprom);
