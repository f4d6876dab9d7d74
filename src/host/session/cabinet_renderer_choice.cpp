/*
 * Starts GPU 3D for one cabinet at a time and applies the display menu's changes to all of them. A
 * start writes a marker file, then tries up to three backends in order: one on the renderer's
 * device, one of its own on Vulkan, one of its own on the switched or default driver. The marker
 * goes once the tries return, so a start that ends the process leaves it for the next start to
 * find. The outcome sits in the cabinet's `backend`, `gpu_result` and `shares_device` and is
 * mirrored in its board's GPU frame state. Falling back to the CPU still returns true; false stops
 * the caller.
 */
#include "host/session/cabinet_renderer_choice.h"

#include <SDL.h>

#include <string_view>
#include <system_error>

#include "base/log/log.h"
#include "host/display/gpu_start_marker.h"
#include "host/render/renderer.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_pictures.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

render3d::gpu_frame_state& gpu_of(cabinet& cab) {
  return cab.board->renderer().gpu;
}

// The cabinet and its board's frame state both hold the backend, so both references go together.
// Clearing `shares_device` matters between tries: the next backend has a device of its own and
// must be checked as such.
void drop_backend(cabinet& cab) {
  render3d::gpu_frame_state& gpu = gpu_of(cab);
  gpu.backend.reset();
  cab.backend.reset();
  cab.shares_device = false;
}

// A cabinet without a host counts as a failed write, which ends its GPU start.
bool write_settings(cabinet& cab) {
  return cab.host != nullptr && cab.settings.write(cab.settings_file, *cab.host);
}

// The cabinet's start-up check on its new backend: the GPU-result flag, or
// the backend destroyed.
bool check_backend(cabinet& cab, int r, const cabinet_choice_context& context) {
  if (!cab.backend) return false;
  render3d::gpu_frame_state& gpu = gpu_of(cab);
  gpu.backend = cab.backend;
  gpu.player_chose_gpu = r == 1;
  if (gpu_startup_check(*cab.board, *cab.backend, cab.shares_device, nullptr, context.services)) {
    // An explicit GPU choice (1) accepts a software device. Auto (2) with one still returns true,
    // so no further backend is tried, but `gpu_result` stays false and the start then drops the
    // backend.
    cab.gpu_result = r == 1 || !cab.backend->software();
    return true;
  }
  drop_backend(cab);
  return false;
}

}  // namespace

bool check_cabinet_gpu_start_marker(cabinet& cab, const cabinet_choice_context& context) {
  // The stored setting decides here, not the `r` of the start, so callers store the new value
  // first. A marker already written by this run is not taken for a crash.
  if (cab.settings.renderer_3d == 0 || cab.marker_written) return true;
  const std::string marker = gpu_start_marker_path(cab.folder);
  std::error_code error;
  const bool exists = gpu_start_marker_exists(marker, error);
  if (error) {
    say("two cabinets: GPU marker: %s\n", error.message().c_str());
    return false;
  }
  if (exists) {
    const gpu_start_marker_content content = read_gpu_start_marker_bytes(marker);
    if (!content.read) {
      say("two cabinets: read GPU marker: %s\n", content.error.c_str());
      return false;
    }
    if (is_this_builds_marker(content.bytes)) {
      // The first crash with Vulkan as the automatic choice costs only Vulkan: `graphics` becomes
      // 1 and is saved before the next try, so a second crash finds it at 1 and takes the CPU
      // branch below.
      if (!context.switches.gpu_driver && cab.settings.graphics == 0 &&
          context.services.has_hardware_gpu()) {
        cab.settings.graphics = 1;
        if (!write_settings(cab)) return false;
        say("two cabinets: Vulkan crashed; trying the default GPU device\n");
      } else {
        // Returns with the marker still on disk, so later launches also stay on the CPU until a
        // menu change removes it.
        cab.crashed = true;
        cab.notice =
            "The graphics driver closed the game while starting the GPU. Drawing on the CPU. "
            "Choose Display > 3D renderer to retry on the next launch.";
        say("two cabinets: %s\n", cab.notice.c_str());
        return true;
      }
    } else {
      say("two cabinets: an older build's GPU marker; retrying with this build\n");
    }
  }
  cab.marker_written = write_gpu_start_marker(marker);
  return cab.marker_written;
}

bool start_cabinet_gpu3d(cabinet& cab, int r, const cabinet_choice_context& context) {
  // The renderer's textures lie over the old backend's targets, so they go before the backend
  // does. The resets that follow make each early return below leave plain CPU drawing.
  release_cabinet_textures(cab);
  render3d::gpu_frame_state& gpu = gpu_of(cab);
  gpu.backend.reset();
  gpu.gpu3d_on = false;
  gpu.straight_into_textures = false;
  cab.backend.reset();
  cab.gpu_result = false;
  cab.shares_device = false;

  if (r == 0) {
    cab.notice.clear();
    return true;
  }
  if (cab.shared_display && !cab.has_compositor) {
    cab.notice.clear();
    say("two cabinets: cabinet %s 3D renderer: CPU (shared display, no compositor)\n",
        cab.folder.c_str());
    return true;
  }
  // A retry scheduled for the next launch leaves this run on the CPU and writes no marker.
  if (cab.pending) return true;
  const bool marker_check = check_cabinet_gpu_start_marker(cab, context);
  if (!marker_check) return false;
  if (cab.crashed) return true;
  cab.notice.clear();

  const renderer_choice_switches& switches = context.switches;
  bool passed = false;
  if (cab.has_compositor && cab.renderer_name == "gpu" && !switches.own_device) {
    cab.backend = context.services.shared(cab.renderer_device);
    cab.shares_device = cab.backend != nullptr;
    passed = check_backend(cab, r, context);
  }
  // Skipped when a driver switch is set or `graphics` is 1, as after a Vulkan crash; the last try
  // below then comes first for a cabinet without a shared device.
  if (!passed && !switches.gpu_driver && cab.settings.graphics == 0 &&
      context.services.has_hardware_gpu()) {
    cab.backend = context.services.own("vulkan", switches.validate);
    passed = check_backend(cab, r, context);
    if (!passed)
      say("two cabinets: Vulkan failed startup or its picture check; trying the default GPU "
          "device\n");
  }
  if (!passed) {
    // No Direct3D 12 here: the second try is the default device.
    const char* driver = switches.gpu_driver ? switches.gpu_driver->c_str() : nullptr;
    cab.backend = context.services.own(driver, switches.validate);
    passed = check_backend(cab, r, context);
  }

  // Removed whether or not a backend passed, since reaching this line shows the tries did not end
  // the process. A marker left here would read as a crash at the next launch.
  if (cab.marker_written) {
    std::error_code error;
    if (!remove_gpu_start_marker(gpu_start_marker_path(cab.folder), error)) {
      say("two cabinets: remove GPU marker: %s\n", error.message().c_str());
      return false;
    }
    cab.marker_written = false;
  }
  if (!passed) {
    cab.notice =
        "The GPU is unavailable or failed its picture check. Drawing on the CPU. Updating the "
        "graphics driver may help; the next launch tries again.";
    say("two cabinets: %s\n", cab.notice.c_str());
    drop_backend(cab);
    return marker_check;
  }
  gpu.checks_left = 3;
  if (r == 2 && !cab.gpu_result) {
    say("two cabinets: Auto chose CPU for %s (its GPU is drawn on the CPU)\n", cab.folder.c_str());
    drop_backend(cab);
  }
  // After Auto has dropped a software backend, `gpu_result` and `shares_device` are both false, so
  // both flags come out false without a case of their own.
  gpu.gpu3d_on = cab.gpu_result;
  gpu.straight_into_textures = cab.shares_device && cab.has_compositor;
  cab.failures_seen = gpu.failures;
  say("two cabinets: cabinet %s 3D renderer: %s\n", cab.folder.c_str(),
      gpu.gpu3d_on && cab.backend ? cab.backend->name() : "CPU (Auto)");
  if (gpu.straight_into_textures)
    say("two cabinets: cabinet %s 3D draws directly into renderer textures\n", cab.folder.c_str());
  return true;
}

std::string cabinet_renderer_3d_value_text(const cabinet& first) {
  const int r = first.settings.renderer_3d;
  // Crashed and pending come before the setting, because in both states the cabinet draws on the
  // CPU whatever `renderer_3d` says.
  if (first.crashed) return "CPU (GPU crashed: choose to retry)";
  if (first.pending) return r == 2 ? "Auto (next launch)" : r == 1 ? "GPU (next launch)" : "CPU";
  if (r == 1) {
    if (!first.gpu_result || !first.backend) return "GPU (CPU fallback)";
    return std::string("GPU (") + first.backend->name() + ")";
  }
  if (r == 2) return first.gpu_result ? "Auto (GPU)" : "Auto (CPU)";
  return "CPU";
}

void change_cabinet_renderer_3d(std::span<cabinet* const> cabinets, int step, bool& error,
                                cabinet_session_record& record,
                                const cabinet_choice_context& context,
                                const toast_function& toast) {
  if (cabinets.empty()) return;
  bool any_crashed = false;
  for (const cabinet* cab : cabinets) any_crashed = any_crashed || cab->crashed;
  // After a crash the step is not applied: the item only clears every cabinet's marker and
  // schedules a retry with the setting as it was.
  if (any_crashed) {
    for (cabinet* each : cabinets) {
      cabinet& cab = *each;
      std::error_code failure;
      if (!remove_gpu_start_marker(gpu_start_marker_path(cab.folder), failure)) {
        say("two cabinets: clear GPU marker: %s\n", failure.message().c_str());
        error = true;
        return;
      }
      cab.crashed = false;
      cab.pending = true;
      cab.notice.clear();
    }
    if (toast) toast("GPU retry scheduled for the next launch.", 4.0, 0);
    return;
  }
  // The second modulo keeps a backward step in range: from 0 with step -1, -1 % 3 is -1, plus 3 is
  // 2, so the choice wraps to 2.
  const int value = ((cabinets.front()->settings.renderer_3d + step) % 3 + 3) % 3;
  for (cabinet* each : cabinets) {
    cabinet& cab = *each;
    // Stored before the start because the marker check reads it; with the old 0 still there, a GPU
    // start would run without a marker.
    cab.settings.renderer_3d = value;
    if (!start_cabinet_gpu3d(cab, value, context)) {
      error = true;
      return;
    }
    cab.settings_changed = true;
  }
  record.fill(0);
}

void change_cabinet_graphics_driver(std::span<cabinet* const> cabinets, bool& error,
                                    const toast_function& toast) {
  if (cabinets.empty()) return;
  const int value = 1 - cabinets.front()->settings.graphics;
  for (cabinet* each : cabinets) {
    cabinet& cab = *each;
    cab.settings.graphics = value;
    cab.settings_changed = true;
    std::error_code failure;
    if (!remove_gpu_start_marker(gpu_start_marker_path(cab.folder), failure)) {
      say("two cabinets: clear GPU marker: %s\n", failure.message().c_str());
      error = true;
      return;
    }
    // Read before `crashed` is cleared on the next line: a crashed cabinet becomes pending, and
    // one already pending stays so.
    cab.pending = cab.pending || cab.crashed;
    cab.crashed = false;
    cab.notice.clear();
  }
  if (toast) toast("Graphics driver change takes effect on the next launch.", 4.0, 0);
}
