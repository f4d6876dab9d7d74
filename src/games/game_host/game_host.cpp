/*
 * Gives the front end a neutral answer for each optional part of a game, so a host overrides just
 * what it supports. Most bodies do nothing or return false, zero, null or an empty value, which
 * callers take as the feature being absent. A few do real work by forwarding to another virtual
 * method or to the machine, so overriding the target changes them too. No state is kept here.
 */
#include "games/game_host/game_host.h"

#include "base/log/log.h"
#include "machine/karvex.h"

// Holding the first control alone gives 0 and the second alone 255. With both or neither held they
// cancel out, so a value of 128 stays 128. The machine, channel and steering arguments are ignored
// here.
unsigned game_host::digital_axis_value(karvex&, int, unsigned first_held, int second_held,
                                       unsigned value, int) {
  bool first = first_held != 0;
  bool second = second_held != 0;
  if (first == second) return value;
  return first ? 0 : 255;
}

void game_host::read_settings(const std::map<std::string, std::string>&) {}
void game_host::write_settings(FILE*) const {}
std::map<std::string, std::string> game_host::settings_map() const {
  return {};
}
std::vector<uint8_t> game_host::default_eeprom() const {
  return {};
}
void game_host::attach(game_context&) {}
void game_host::on_start() {}
bool game_host::needs_recompile() {
  return false;
}
bool game_host::prepare_eeprom() {
  return false;
}
void game_host::after_fast_boot() {}
bool game_host::set_picture_ratio(float) {
  return false;
}
bool game_host::forces_standard_shape() const {
  return false;
}
std::string game_host::picture_shape_help() const {
  return {};
}
bool game_host::has_play_style() const {
  return false;
}
void game_host::commit_pending_settings() {}
void game_host::apply_play_style() {}
std::vector<menu_item> game_host::display_menu_items() {
  return {};
}
std::vector<menu_item> game_host::display_quality_menu_items() {
  return {};
}
std::vector<menu_item> game_host::sound_menu_items() {
  return {};
}
std::vector<menu_item> game_host::game_menu_items() {
  return {};
}
// Calls the virtual method, so a host that overrides game_menu_items alone has its items shown
// here as well.
std::vector<menu_item> game_host::player_game_menu_items() {
  return game_menu_items();
}
std::vector<menu_item> game_host::shared_game_menu_items() {
  return {};
}
bool game_host::sync_shared_settings(karvex&) {
  return false;
}
std::vector<menu_item> game_host::root_menu_items() {
  return {};
}
std::vector<menu_item> game_host::root_menu_tail_items() {
  return {};
}
int game_host::apply_pending_settings() {
  return 0;
}
void game_host::before_frame(input_replay::input_frame&) {}
void game_host::after_frame() {}
// Callers must test for null before using the result.
replay_support* game_host::replay() {
  return nullptr;
}
bool game_host::can_quick_restart() const {
  return false;
}
bool game_host::in_attract() const {
  return false;
}
bool game_host::has_quick_restart() const {
  return false;
}
bool game_host::quick_restart() {
  return false;
}
bool game_host::uses_picture_filter() const {
  return false;
}
bool game_host::ready_for_lan() const {
  return false;
}
const ::game_page_texts* game_host::game_page_texts() const {
  return nullptr;
}

std::unique_ptr<local_cabinet_link> game_host::make_local_link(karvex*, karvex*, karvex*) {
  return nullptr;
}

// Unpacks the list for the three-machine overload, which is virtual, so a host need override only
// that one to serve both. A single cabinet passes null as the second machine; an empty list or
// three or more is logged and gives null.
std::unique_ptr<local_cabinet_link> game_host::make_local_link(const std::vector<karvex*>& cabinets,
                                                               karvex* monitor) {
  if (cabinets.size() == 1) return make_local_link(cabinets[0], nullptr, monitor);
  if (cabinets.size() == 2) return make_local_link(cabinets[0], cabinets[1], monitor);
  log_event("link", "Local link: expected one or two players\n");
  return nullptr;
}

std::array<uint32_t, 4> game_host::trace_state(const karvex&) const {
  return {};
}
void game_host::before_reset() {}
// The one default here that asks the machine, so boot completion follows the board's state unless
// a host overrides it.
bool game_host::boot_complete(const karvex& machine) const {
  return machine.game_ready();
}
bool game_host::supports_lan() const {
  return false;
}
lan_config game_host::lan_identity() const {
  return {};
}
// An empty function, which throws std::bad_function_call if invoked, so it must be tested first.
std::function<link_block(const link_block&)> game_host::lan_game_policy() const {
  return {};
}
std::vector<uint8_t> game_host::shared_race_settings() const {
  return {};
}
bool game_host::apply_shared_race_settings(std::span<const unsigned char>) {
  return false;
}
std::pair<uint32_t, uint32_t> game_host::lan_nvram_range() const {
  return {0, 0};
}
std::string game_host::save_file_name() const {
  return {};
}
std::string game_host::save_data() const {
  return {};
}
void game_host::load_save_data(const std::string&) {}
// Stays constant, so comparing two readings shows no change for a host without save data.
uint64_t game_host::save_generation() const {
  return 0;
}
// The leading :: is needed because inside the class the method's name hides the type of the same
// name.
void game_host::run_statistics(::run_statistics&) const {}
