// Any command line is read without a crash: a refusal always carries its
// message, an accepted one holds only values in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/start/start_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the game and what the machine offers; the rest is
  // the arguments, separated by zero bytes.
  if (size == 0) return 0;
  static const std::string_view games[] = {"qd", "zph", "ventrabe", "kxstart"};
  start_facts facts;
  facts.game_id = games[data[0] & 3];
  facts.local_multiplayer = (data[0] & 4) != 0;
  facts.script_set = (data[0] & 8) != 0;
  facts.folder_exists = [](const std::string& path) { return path.size() % 3 == 0; };
  facts.path_exists = [](const std::string& path) { return path.size() % 2 == 0; };
  std::vector<std::string> arguments(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  const start_decision decision = read_start_options(arguments, facts, start_options{});
  if (decision.exit_code != 0 && decision.exit_code != 1 && decision.exit_code != 2) std::abort();
  if ((decision.exit_code != 0) == decision.message.empty()) std::abort();
  if (decision.exit_code == 0) {
    const start_options& o = decision.options;
    if (o.aspect < -1 || o.aspect > 5 || o.layout < 1 || o.layout > 2) std::abort();
    if (o.link_port < 1024 || o.link_port > 65535 || o.link_player != 0) std::abort();
    if (o.fullscreen < -1 || o.fullscreen > 1 || o.replays_inputs()) std::abort();
    if (o.split_layout_given && !o.two_cabinets) std::abort();
  }
  return 0;
}
