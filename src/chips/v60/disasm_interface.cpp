/*
 * Formats printf-style text in a stack buffer and writes it unformatted, so the stream's width and
 * fill do not apply.
 */
#include "chips/v60/disasm_interface.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>

namespace util {

void stream_printf(std::ostream& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written <= 0) return;
  // vsnprintf returns the uncut length, which may exceed the buffer.
  const auto length = static_cast<std::size_t>(written) < sizeof buffer
                          ? static_cast<std::size_t>(written)
                          : sizeof buffer - 1;
  out.write(buffer, static_cast<std::streamsize>(length));
}

}  // namespace util
