/*
 * Carries a machine's lasting state between the board, the game host and files in the data folder.
 * The two loads fill the board and the host and note a hash and a generation number as the last
 * saved state. The periodic check compares fresh values with those notes and queues what moved on
 * the background saver. A stop short of the end queues the board's files even when unchanged,
 * while the end of a run stops the saver and writes directly. The notes advance when data is
 * queued, not when it reaches the disk.
 */
#include "host/saves/saves.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log/log.h"
#include "base/util/fnv1a.h"
#include "board/ioboard/ioboard.h"
#include "games/game_host/game_host.h"
#include "host/files/atomic_file.h"
#include "host/files/bg_saver.h"
#include "host/start/start_folders.h"
#include "machine/karvex.h"

namespace {

// The ull suffix keeps the product in 64 bits: 60,000,000,000 ns doesn't fit in 32.
constexpr uint64_t check_period_ns = 60ull * 1000 * 1000 * 1000;

const char* failure_step(write_failure failure) {
  switch (failure) {
    case write_failure::open:
      return "can't create the temporary file";
    case write_failure::write:
      return "can't write the temporary file";
    case write_failure::commit:
      return "can't flush it to the disk";
    case write_failure::replace:
      return "can't replace the old file";
    case write_failure::none:
      break;
  }
  return "unknown failure";
}

}  // namespace

uint64_t save_state_hash(std::span<const uint8_t> nvram,
                         std::span<const uint8_t, eeprom_image_bytes> eeprom) {
  // The NVRAM's hash is fed into the EEPROM's, so the one number depends on both.
  return util::fnv1a64(eeprom, util::fnv1a64(nvram));
}

machine_saves::machine_saves(karvex& machine, game_host& host, const std::string& data_folder)
    : machine_(machine), host_(host) {
  nvram_path_ = data_folder + "/nvram.sav";
  const bool has_io_board = machine_.eeprom() != nullptr;
  eeprom_path_ = data_folder + (has_io_board ? "/eeprom_93c46.sav" : "/eeprom.sav");
  const std::string name = host_.save_file_name();
  if (!name.empty()) game_data_path_ = data_folder + "/" + name;
}

eeprom_image machine_saves::eeprom() const {
  if (const eeprom_words* words = machine_.eeprom()) return save_eeprom_image(*words);
  return machine_.substitute_eeprom();
}

void machine_saves::set_eeprom(std::span<const uint8_t, eeprom_image_bytes> image) {
  if (eeprom_words* words = machine_.eeprom()) {
    load_eeprom_image(*words, image);
  } else {
    std::memcpy(machine_.substitute_eeprom().data(), image.data(), image.size());
  }
}

uint64_t machine_saves::state_hash() const {
  const eeprom_image image = eeprom();
  return save_state_hash(machine_.nvram(), image);
}

void machine_saves::load(const std::vector<uint8_t>* recorded_eeprom) {
  if (recorded_eeprom) {
    // A replay runs on isolated saves: the power-on NVRAM and the recording's EEPROM.
    if (recorded_eeprom->size() == eeprom_image_bytes)
      set_eeprom(std::span<const uint8_t, eeprom_image_bytes>(recorded_eeprom->data(),
                                                              eeprom_image_bytes));
  } else {
    // Goes through a buffer of the board's own size, so a failed read leaves the board's NVRAM as
    // it was.
    std::vector<uint8_t> nvram(machine_.nvram().size());
    if (read_exact_file(nvram_path_, nvram.data(), nvram.size())) machine_.nvram() = nvram;
    eeprom_image image{};
    if (read_exact_file(eeprom_path_, image.data(), image.size())) {
      set_eeprom(image);
    } else {
      std::vector<uint8_t> fallback = host_.default_eeprom();
      if (fallback.size() == eeprom_image_bytes)
        set_eeprom(
            std::span<const uint8_t, eeprom_image_bytes>(fallback.data(), eeprom_image_bytes));
    }
  }
  // Taken last, from what the board now holds, so the first check doesn't queue files that were
  // only just read.
  save_hash_ = state_hash();
}

// Reads in pieces of up to 4096 bytes. A file of exactly 67,108,864 bytes (64 << 20) is still
// accepted, one byte more gives too_large. After too_large or read_error, data keeps the part read
// so far, so use it only on `read`.
game_save_read read_game_save_file(const std::string& path, std::string& data) {
  data.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return errno == ENOENT ? game_save_read::missing : game_save_read::unopenable;
  char piece[4096];
  size_t got = 0;
  bool too_large = false;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    if (data.size() + got > max_game_data_bytes) {
      too_large = true;
      break;
    }
    data.append(piece, got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (too_large) return game_save_read::too_large;
  return read_error ? game_save_read::read_error : game_save_read::read;
}

void machine_saves::load_game_data() {
  saved_generation_ = host_.save_generation();
  if (game_data_path_.empty()) return;
  std::string data;
  switch (read_game_save_file(game_data_path_, data)) {
    case game_save_read::read:
      host_.load_save_data(data);
      return;
    case game_save_read::too_large:
      log_event("saves", "saves: %s is larger than %zu MB; not loaded\n", game_data_path_.c_str(),
                max_game_data_bytes >> 20);
      return;
    default:
      return;
  }
}

void machine_saves::check(uint64_t now_ns, bg_saver& saver) {
  // Zero means no deadline yet, so the first call only sets one. First called at 5 s, it next acts
  // at or after 65 s; if that pass comes at 70 s, the following deadline is 130 s, with no
  // catching up.
  if (next_check_ns_ == 0) {
    next_check_ns_ = now_ns + check_period_ns;
    return;
  }
  if (now_ns < next_check_ns_) return;
  next_check_ns_ = now_ns + check_period_ns;
  const uint64_t hash = state_hash();
  if (hash != save_hash_) {
    const eeprom_image image = eeprom();
    saver.queue(nvram_path_, machine_.nvram().data(), machine_.nvram().size());
    saver.queue(eeprom_path_, image.data(), image.size());
    save_hash_ = hash;
  }
  save_game_data(false, &saver);
}

bool machine_saves::write_now(const std::string& path, const void* data, size_t size) {
  write_failure failure = write_failure::none;
  if (atomic_write_file(path, static_cast<const unsigned char*>(data), size, &failure)) return true;
  // Copied before logging, which may itself change errno.
  const int error = errno;
  log_event("saves", "saves: couldn't write %s: %s (%s)\n", path.c_str(), failure_step(failure),
            std::strerror(error));
  return false;
}

bool machine_saves::save_game_data(bool at_exit, bg_saver* saver) {
  if (game_data_path_.empty()) return true;
  const uint64_t generation = host_.save_generation();
  // An unchanged generation normally means nothing to do. At exit, data that was ever queued is
  // written again all the same, because queueing already advanced saved_generation_ without proof
  // of a finished write.
  if (generation == saved_generation_ && !(at_exit && data_queued_)) return true;
  const std::string data = host_.save_data();
  if (!at_exit) {
    if (saver) {
      saver->queue(game_data_path_, reinterpret_cast<const unsigned char*>(data.data()),
                   data.size());
      saved_generation_ = generation;
      data_queued_ = true;
    }
    return true;
  }
  if (!write_now(game_data_path_, data.data(), data.size())) return false;
  saved_generation_ = generation;
  return true;
}

bool machine_saves::save_now(bg_saver& saver) {
  host_.commit_pending_settings();
  const eeprom_image image = eeprom();
  bool queued = saver.queue(nvram_path_, machine_.nvram().data(), machine_.nvram().size()) != 0;
  // The queue call stands left of &&, so the EEPROM is queued even when the NVRAM was refused.
  queued = saver.queue(eeprom_path_, image.data(), image.size()) != 0 && queued;
  save_hash_ = state_hash();
  return save_game_data(false, &saver) && queued;
}

bool machine_saves::save_at_exit(bg_saver& saver) {
  host_.commit_pending_settings();
  // Stopped before the direct writes, so that no older queued content can land on top of them.
  saver.stop();
  bool good = write_now(nvram_path_, machine_.nvram().data(), machine_.nvram().size());
  const eeprom_image image = eeprom();
  good = write_now(eeprom_path_, image.data(), image.size()) && good;
  return save_game_data(true, nullptr) && good;
}
