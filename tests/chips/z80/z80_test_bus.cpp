/*
 * Lets a z80_core run on a z80_test_bus: attach points the core's callbacks and context at the
 * bus, and the callbacks cast that context back, so the bus must stay in place while the core
 * runs.
 */
#include "z80_test_bus.h"

namespace {

uint8_t read_memory(void* context, uint16_t address) {
  return static_cast<z80_test_bus*>(context)->ram[address];
}

void write_memory(void* context, uint16_t address, uint8_t value) {
  auto* bus = static_cast<z80_test_bus*>(context);
  bus->ram[address] = value;
  bus->written.push_back(address);
}

uint8_t read_port(z80_core& core, uint8_t port) {
  auto* bus = static_cast<z80_test_bus*>(core.context);
  // The script is consumed in order, whatever port is read.
  uint8_t value = bus->port_script_next < bus->port_script.size()
                      ? bus->port_script[bus->port_script_next++]
                      : z80_test_bus::port_value(port);
  bus->port_log.push_back({port, value, false});
  return value;
}

void write_port(z80_core& core, uint8_t port, uint8_t value) {
  static_cast<z80_test_bus*>(core.context)->port_log.push_back({port, value, true});
}

}  // namespace

void z80_test_bus::attach(z80_core& core) {
  core.read_memory = read_memory;
  core.write_memory = write_memory;
  core.read_port = read_port;
  core.write_port = write_port;
  core.context = this;
}
