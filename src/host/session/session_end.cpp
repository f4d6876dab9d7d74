// The session's end: its line, the saves, then everything released in order.
#include <SDL.h>

#include "base/log/log.h"
#include "board/game/local_cabinet_link.h"
#include "host/display/gpu_checks.h"
#include "host/files/bg_saver.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_pictures.h"
#include "host/session/cabinet_session.h"
#include "machine/karvex.h"

int cabinet_session::end(int exit_code) {
  // The frame job may still be running on its own thread, and the counters and cabinets read below
  // belong to it until wait() returns.
  if (frame_job_) frame_job_->wait();
  log_event("cabinets",
            "two cabinets: %d frames, %d cabinet(s) running, %llu/%llu link exchanges, %llu "
            "ahead frames (%llu LAN, %llu early)\n",
            static_cast<int>(pass_state_.frames_run), players_,
            static_cast<unsigned long long>(link_ ? link_->cabinet_state(0).exchanges : 0),
            static_cast<unsigned long long>(link_ ? link_->cabinet_state(1).exchanges : 0),
            static_cast<unsigned long long>(ahead_frames_),
            static_cast<unsigned long long>(lan_.ahead_frames),
            static_cast<unsigned long long>(early_frames_));
  for (const std::unique_ptr<cabinet>& c : cabinets_)
    if (c) log_gpu_check_totals(c->gpu_checks);
  // With quit_after_ at 0 or more, the saves are written only when switches_.host.save asks for
  // them. A failed save turns the exit code into 1, but release() still runs.
  const bool keep_saves = quit_after_ < 0 || switches_.host.save;
  if (keep_saves && !save_cabinet_files(files_session())) exit_code = 1;
  release();
  return exit_code;
}

void cabinet_session::release() {
  frame_job_.reset();
  if (saver_) saver_->stop();
  saver_.reset();
  menu_context_.reset();
  menu_.reset();
  // Closing the pads and detaching the test devices are SDL calls, so they come before SDL_Quit()
  // below.
  if (sdl_started_) detach_test_controllers();
  audio_.close();
  audio_open_ = false;
  for (int slot = 0; slot < cabinet_slots; ++slot) {
    const std::shared_ptr<local_display>& display = displays_[static_cast<size_t>(slot)];
    // The views let go while their renderer still exists; a slot without a display passes null.
    views_[static_cast<size_t>(slot)].release(display ? display->renderer.get() : nullptr);
  }
  // What lives on a renderer's device goes before the renderer: the
  // compositor's textures and a GPU 3D made on that device.
  for (std::unique_ptr<cabinet>& c : cabinets_) {
    if (!c) continue;
    if (c->board) {
      release_cabinet_compositor(*c);
      c->board->renderer().gpu.backend.reset();
    }
    c->backend.reset();
    c->renderer = nullptr;
  }
  // Two slots can share one display, as the Live Monitor does when it sits above the players, so
  // it goes when the last pointer to it is reset.
  for (std::shared_ptr<local_display>& display : displays_) display.reset();
  link_.reset();
  retired_.clear();
  for (std::unique_ptr<cabinet>& c : cabinets_) c.reset();
  // SDL quits after the displays and pads are gone, and the cleared flag keeps a second release()
  // from quitting it again.
  if (sdl_started_) SDL_Quit();
  sdl_started_ = false;
  release_lan();
}
