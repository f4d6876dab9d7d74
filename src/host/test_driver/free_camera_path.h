// A timed flight of the free camera read from a text file, for repeatable
// test runs and demonstration videos: camera keys (a time in machine frames,
// a position and a view) and timed commands. Each pass the loop runs the
// commands that are due and, once the first key is reached, puts the
// camera where the path says.
//
// The file, one statement a line, "#" starting a comment:
//   key TIME PLACE VIEW   PLACE: "pos" X Y Z | "rel" DISTANCE DEGREES HEIGHT | "game"
//                         VIEW:  "look" YAW PITCH (degrees) | "lookat" "game"
//   at TIME COMMAND       COMMAND: "on", "off", "pause", "unpause" or "quit"
//   notoast               accepted, changes nothing
// A TIME with a leading "+" counts from the previous statement's time. Times
// never go back, and each key comes strictly after the one before it.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "video/picture/compositor.h"

class karvex;

struct camera_key {
  double time = 0.0;
  float x = 0.0f, y = 0.0f, z = 0.0f;  // the origin is the point "game" names
  float yaw = 0.0f, pitch = 0.0f;      // radians
};

struct timed_command {
  double time = 0.0;
  std::string command;
  bool done = false;
};

class free_camera_path {
 public:
  // Replaces the path with the file's; false with `error` set when the file
  // is refused ("line N: not understood", "couldn't read path", "path is
  // empty").
  bool load(std::istream& in);

  // Runs each command not yet run whose time has come, in file order: "on"
  // and "off" switch the board's free camera, "pause" and "unpause" set
  // `paused`, "quit" clears `running`.
  void run_commands(double time, karvex& board, bool& paused, bool& running);

  // The pose at `time`: positions along a cubic Hermite curve through the
  // keys, angles eased, yaw the shorter way round. False before the first
  // key or without keys.
  bool sample(double time, picture::camera_pose& out) const;

  const std::vector<camera_key>& keys() const { return keys_; }
  const std::vector<timed_command>& commands() const { return commands_; }
  const std::string& error() const { return error_; }

 private:
  void mark_line_not_understood(int line);

  std::vector<camera_key> keys_;
  std::vector<timed_command> commands_;
  std::string error_;
};
