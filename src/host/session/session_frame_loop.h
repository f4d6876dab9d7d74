// The frames of one pass: while a frame is due, each turn stops at what
// holds the session (the frame count of a test run reached, a pause or a
// pending quick restart, a cabinet that asked for a reset), else prepares
// the player cabinets (a linked LAN game held by its host or waiting for its
// peers' blocks runs none), releases the Live Monitor's inputs, notes the frame's
// interval, starts the race recordings, runs one session frame and its pass,
// which takes the frame off what is due.
#pragma once

#include <cstdint>
#include <functional>

struct session_clock;

struct session_frame_steps {
  // The frame count of a test run, or a test shot still to be taken, is reached.
  std::function<bool()> quit_reached;
  // A linked LAN game whose host holds it (paused or counting down); the
  // clock's counters restart.
  std::function<bool()> lan_held;
  // The players' holds (the retired cabinets' wait, a queued join): true
  // when no further frame runs this pass.
  std::function<bool()> players_wait;
  // A linked LAN game whose peers' blocks for the frame have not all arrived.
  std::function<bool()> lan_waiting;
  // Every player cabinet before its frame: its GPU-composition flag, its pad
  // menu and free-camera buttons, its game's before-frame.
  std::function<void()> prepare_players;
  // Paused, or a quick restart is pending; then the queued sound is dropped.
  std::function<bool()> held;
  std::function<void()> clear_audio;
  // The Live Monitor cabinet's inputs released (nothing pressed).
  std::function<void()> release_monitor_inputs;
  // A cabinet asked for a reset; the reset of every cabinet, false when it failed.
  std::function<bool()> reset_asked;
  std::function<bool()> reset_cabinets;
  // The frame's interval noted for the statistics.
  std::function<void()> note_interval;
  // The race recordings of the cabinets whose games offer replays.
  std::function<void()> start_recordings;
  // One session frame of every cabinet; its CPU time.
  std::function<uint64_t()> run_frame;
  // The pass after the frame (it takes the frame off what is due); false ends
  // the session.
  std::function<bool(uint64_t cpu_ns)> pass;
  // In a linked LAN game, the link blocks exchanged after the frame; false
  // (no room to go back to) ends the session.
  std::function<bool()> exchange;
};

enum class session_frames_end { none_due, quit, players, held, waiting, reset, failed };

struct session_frames_result {
  int frames = 0;
  session_frames_end end = session_frames_end::none_due;
};

// At most four turns, the most that can be due.
session_frames_result run_due_frames(session_clock& clock, const session_frame_steps& steps);
