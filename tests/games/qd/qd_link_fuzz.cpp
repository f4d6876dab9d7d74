// Any game RAM and link blocks on a Live Monitor and its source, and any
// coprocessor data for the road model: the capture and the served reads,
// and the road-model builder, answer without a crash or a sanitizer report,
// and a snapshot is only ever held with one to four racers.
//
// Input: a selector byte (bit 0: the road model, else the Live Monitor). The
// Live Monitor takes a byte of flags (which board has a link block, and a
// source of the same game), the link blocks' handshake bytes and first 16
// RAM bytes, the phase and course bytes, then bytes over the car records of
// both boards, then reads of (car, address offset, program counter choice).
// The road model takes the rest of the input as the data ROM, its table
// offset pointing into it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "games/qd/qd.h"
#include "games/qd/scenario_play.h"
#include "qd_link_boards.h"
#include "support/fuzz_input.h"

namespace qd = game::qd;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stdout, "qd link fuzz: %s\n", what);
    std::abort();
  }
}

void fill_link(karvex& board, kx_test::fuzz_input& in) {
  kxcomm& link = board.attach_link_block();
  link.enable = in.byte() & 1;
  link.pending = in.byte() & 1;
  for (int k = 0; k < 16; ++k) link.ram[k] = in.byte();
}

void live_monitor(kx_test::fuzz_input& in) {
  static std::unique_ptr<karvex> observer = qd_test::link_board();
  static std::unique_ptr<karvex> master = qd_test::link_board();
  for (karvex* board : {observer.get(), master.get()}) {
    board->detach_link_block();
    std::fill(board->nvram().begin(), board->nvram().end(), 0);
    std::fill(board->work_ram().begin(), board->work_ram().end(), 0);
    board->gameplay().on_reset();
  }
  const uint8_t flags = in.byte();
  if (flags & 1) fill_link(*observer, in);
  if (flags & 2) fill_link(*master, in);
  for (karvex* board : {observer.get(), master.get()}) {
    qd_test::poke8(*board, 0x501138, (in.byte() & 1) ? 20 : in.byte());
    qd_test::poke8(*board, 0x501934, in.byte() & 1);
  }
  for (uint32_t a = 0x400d00; !in.empty() && a < 0x403300; a += 1 + in.byte() % 8) {
    qd_test::poke8(*observer, a, in.byte());
    qd_test::poke8(*master, a, in.byte());
  }
  karvex* source = (flags & 4) ? nullptr : master.get();
  qd::gameplay_state& state = *qd::racing_state(*observer);
  observer->gameplay().observe_link_source(source);
  check(state.monitor_racers >= 0 && state.monitor_racers <= 4, "racer count");
  for (int n = 0; n < 16 && !in.empty(); ++n) {
    const uint32_t record = qd_test::car_record(in.byte() % 17) + (in.byte() & 3);
    observer->cpu().m_reg[v60_reg::pc] = (in.byte() & 1) ? 0xfedd6b : 0xfedd00;
    observer->cpu().m_reg[25] = (in.byte() & 1) ? record : in.value();
    observer->read16(record + 0x34);
    observer->read8(record + 0x34);
  }
}

void road(kx_test::fuzz_input& in) {
  std::vector<uint8_t> data(in.data + in.at, in.data + in.size);
  if (data.size() >= 140) {
    // The table offset mostly inside the data, so that rows are read.
    uint32_t offset = 0;
    std::memcpy(&offset, &data[136], 4);
    if ((offset & 0x80000000) == 0) offset = offset % static_cast<uint32_t>(data.size() / 4);
    std::memcpy(&data[136], &offset, 4);
  }
  qd::road_model model;
  const std::string error = qd::build_road_model(data, model);
  check(error.empty() == model.built, "built flag");
  if (!model.built) return;
  check(!model.groups.empty(), "groups");
  for (int g : model.row_group)
    check(g >= 0 && static_cast<size_t>(g) < model.groups.size(), "row");
  for (const qd::road_model::group& g : model.groups) {
    check(g.next >= -1 && g.next < static_cast<int>(model.groups.size()), "link");
    qd::drive_command(model, static_cast<int>(&g - model.groups.data()), g.x0, g.z0, 300, 0, 6180,
                      0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  kx_test::fuzz_input in{data, size};
  if (in.byte() & 1) {
    road(in);
  } else {
    live_monitor(in);
  }
  return 0;
}
