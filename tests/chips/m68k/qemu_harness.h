// Running one assembled program on qemu-m68k and on the core: the program
// ends by writing its result slots to standard output with the write system
// call (label `slots` to `slots_end`), and on the core it runs up to the
// label `done`, leaving the same slots in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "chips/m68k/m68k.h"
#include "chips/m68k/test_bus.h"

namespace m68k_test {

inline constexpr uint32_t qemu_load_address = 0x100000;

inline bool tool_exists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string hex(uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// Runs a command; returns its standard output, or nothing when it fails.
inline std::optional<std::string> run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

// The tail every program ends with: write the slots, exit.
inline const char* qemu_program_end =
    "done:\n move.l #4,%d0\n move.l #1,%d1\n move.l #slots,%d2\n"
    " move.l #slots_end-slots,%d3\n trap #0\n move.l #1,%d0\n clr.l %d1\n trap #0\n";

struct qemu_result {
  std::string expected;  // qemu's slots
  uint32_t slots = 0;    // their address in the core's memory
};

// Assembles `source` for the given processor, runs it on qemu and on the core
// (`type`) and returns qemu's output; the core's slots stay in the bench
// board's memory. Sets a fatal failure and returns nothing when a step fails.
inline std::optional<qemu_result> run_on_qemu_and_core(const std::string& source,
                                                       const std::string& cpu, uint32_t type) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                    ("m68k_qemu_" + cpu + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string text = (dir / "cases.s").string();
  const std::string object = (dir / "cases.o").string();
  const std::string elf = (dir / "cases").string();
  const std::string image = (dir / "cases.bin").string();
  std::ofstream(text) << source;
  auto fail = [&](const std::string& what) -> std::optional<qemu_result> {
    ADD_FAILURE() << what;
    return std::nullopt;
  };
  if (!run_command("m68k-linux-gnu-as -" + cpu + " -o " + object + " " + text + " 2>&1")) {
    return fail("assembling " + text);
  }
  if (!run_command("m68k-linux-gnu-ld -Ttext=" + hex(qemu_load_address) + " -o " + elf + " " +
                   object + " 2>&1") ||
      !run_command("m68k-linux-gnu-objcopy -O binary -j .text -j .data " + elf + " " + image)) {
    return fail("linking " + elf);
  }
  const std::optional<std::string> symbols = run_command("m68k-linux-gnu-nm " + elf);
  if (!symbols) return fail("listing the symbols of " + elf);
  std::map<std::string, uint32_t> address_of;
  std::istringstream lines(*symbols);
  for (std::string value, kind, name; lines >> value >> kind >> name;) {
    address_of[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
  }
  qemu_result result;
  const std::optional<std::string> expected = run_command("qemu-m68k -cpu " + cpu + " " + elf);
  if (!expected) return fail("qemu-m68k failed on " + elf);
  result.expected = *expected;
  result.slots = address_of["slots"];
  if (result.expected.size() != address_of["slots_end"] - result.slots) {
    return fail("qemu wrote " + std::to_string(result.expected.size()) + " bytes");
  }

  bus().clear();
  start_cpu(type, 0x8000, qemu_load_address);
  std::ifstream in(image, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < bytes.size(); ++i) bus().poke8(qemu_load_address + i, bytes[i]);
  const uint32_t done = address_of["done"];
  for (int steps = 0; m68k_cpu.pc != done; ++steps) {
    if (steps >= 1'000'000) return fail("the program never reached its end");
    const uint32_t pc = m68k_cpu.pc;
    m68k_run(0);
    if (m68k_cpu.pc < qemu_load_address || m68k_cpu.pc > done) {
      return fail("left the program after " + hex(pc));
    }
  }
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace m68k_test
