// Any bytes in a GPU start marker: the check answers "this build crashed"
// exactly for this build's string, and the log shows at most a build
// string's length of the file, every byte of it printable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/log/log_capture.h"
#include "host/display/gpu_start_marker.h"
#include "host/display/renderer_choice.h"
#include "host/settings/build_info.h"
#include "support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static temp_folder folder;
  const std::string marker = gpu_start_marker_path(folder.path());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  put_file(marker, bytes);
  gpu3d_notice notice;
  log_capture log;
  bool crashed = false;
  {
    log_scope scope(log.record());
    crashed = check_gpu_start_marker(notice, false, marker);
  }
  const std::string text = log.text();
  if (crashed != (bytes == build_string())) std::abort();
  if (crashed != !notice.text.empty()) std::abort();
  for (const char c : text)
    if (c != '\n' && (c < 0x20 || c > 0x7e)) std::abort();
  // The line's own words and at most a build string's bytes, each as \xNN.
  if (text.size() > 80 + build_string().size() * 4) std::abort();
  return 0;
}
