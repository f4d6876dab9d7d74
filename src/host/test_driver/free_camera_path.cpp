/*
 * Reads a camera flight from text and plays it back by machine time. Loading splits each line into
 * words, checks them fully and appends a key or a command, stopping at the first line it cannot
 * read. Playback has two independent halves: run_commands fires what is due and marks it done,
 * while sample works out a pose from the keys alone and changes nothing in the path. Sampling
 * relies on the strictly rising key times that loading enforces, both to find its segment and to
 * divide by the segment's length.
 */
#include "host/test_driver/free_camera_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "machine/karvex.h"

namespace {

constexpr float radians_per_degree = 0.017453292f;
constexpr double two_pi = 6.283185307179586;

// The words of a line up to its first "#".
std::vector<std::string> words_of(const std::string& line) {
  // Without a "#", find gives npos and substr takes the whole line.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

template <typename T>
bool read_finite(const std::string& word, T& value) {
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  // The number must fill the whole word, so "12a" is refused. from_chars also reads "inf" and
  // "nan", which the last test keeps out.
  return error == std::errc{} && stop == end && std::isfinite(value);
}

// TIME: a finite number, "+" making it count from `previous`; it never lies
// below `previous` nor below 0.
bool read_time(const std::string& word, double previous, double& time) {
  const bool relative = !word.empty() && word[0] == '+';
  // The "+" is cut off because from_chars does not accept one. After a statement at 100, "+50"
  // gives 150, and "+-5" gives 95, which is refused for going back.
  if (!read_finite(relative ? word.substr(1) : word, time)) return false;
  if (relative) time += previous;
  return std::isfinite(time) && time >= 0.0 && time >= previous;
}

bool is_command(const std::string& word) {
  return word == "on" || word == "off" || word == "pause" || word == "unpause" || word == "quit";
}

// PLACE and VIEW of a key line, from word `at` on; false when they do not
// read or words are left over.
bool read_pose(const std::vector<std::string>& words, size_t at, camera_key& key) {
  if (at >= words.size()) return false;
  if (words[at] == "pos") {
    // The length test comes first, as the reads after it index up to at + 3.
    if (at + 3 >= words.size() || !read_finite(words[at + 1], key.x) ||
        !read_finite(words[at + 2], key.y) || !read_finite(words[at + 3], key.z))
      return false;
    at += 4;
  } else if (words[at] == "rel") {
    float distance = 0.0f, degrees = 0.0f, height = 0.0f;
    if (at + 3 >= words.size() || !read_finite(words[at + 1], distance) || distance < 0.0f ||
        !read_finite(words[at + 2], degrees) || !read_finite(words[at + 3], height))
      return false;
    // Degrees turn around the origin starting from the negative z side: distance 10 at 0 degrees
    // gives x 0 and z -10, at 90 degrees x 10 and z about 0.
    const double angle = static_cast<double>(degrees) * radians_per_degree;
    key.x = static_cast<float>(std::sin(angle) * distance);
    key.y = height;
    key.z = static_cast<float>(-distance * std::cos(angle));
    at += 4;
  } else if (words[at] == "game") {
    key.x = key.y = key.z = 0.0f;
    at += 1;
  } else {
    return false;
  }
  if (at >= words.size()) return false;
  if (words[at] == "look") {
    float yaw = 0.0f, pitch = 0.0f;
    if (at + 2 >= words.size() || !read_finite(words[at + 1], yaw) ||
        !read_finite(words[at + 2], pitch))
      return false;
    key.yaw = yaw * radians_per_degree;
    key.pitch = pitch * radians_per_degree;
    at += 3;
  } else if (words[at] == "lookat") {
    if (at + 1 >= words.size() || words[at + 1] != "game") return false;
    // The view runs from the key's position to the origin. From (0, 10, -10) the yaw is 0 and the
    // pitch -45 degrees, so a negative pitch looks down. The position must be set before this.
    key.yaw = static_cast<float>(std::atan2(-key.x, -key.z));
    key.pitch = static_cast<float>(std::atan2(-key.y, std::hypot(key.x, key.z)));
    at += 2;
  } else {
    return false;
  }
  // Words left over after the view make the line invalid.
  return at == words.size() && std::isfinite(key.x) && std::isfinite(key.y) &&
         std::isfinite(key.z) && std::isfinite(key.yaw) && std::isfinite(key.pitch);
}

}  // namespace

void free_camera_path::mark_line_not_understood(int line) {
  error_ = "line " + std::to_string(line) + ": not understood";
}

bool free_camera_path::load(std::istream& in) {
  keys_.clear();
  commands_.clear();
  error_.clear();
  double previous = 0.0;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> words = words_of(line);
    // Skipped lines still count in the line number, but leave the time that "+" counts from.
    if (words.empty() || words[0] == "notoast") continue;
    double time = 0.0;
    if (words[0] == "at") {
      if (words.size() != 3 || !read_time(words[1], previous, time) || !is_command(words[2])) {
        mark_line_not_understood(number);
        return false;
      }
      commands_.push_back({time, words[2], false});
    } else if (words[0] == "key") {
      camera_key key;
      // Equal key times are refused because sample divides by the time between neighbouring keys;
      // commands may share a time.
      if (words.size() < 2 || !read_time(words[1], previous, time) ||
          (!keys_.empty() && time <= keys_.back().time) || !read_pose(words, 2, key)) {
        mark_line_not_understood(number);
        return false;
      }
      key.time = time;
      keys_.push_back(key);
    } else {
      mark_line_not_understood(number);
      return false;
    }
    // Keys and commands share this time: "key 100", "at +20" and "key +30" lie at 100, 120 and
    // 150.
    previous = time;
  }
  // getline stops at the end of the file and on a read error alike; only bad() tells the error
  // apart.
  if (in.bad()) {
    error_ = "couldn't read path";
    return false;
  }
  if (keys_.empty() && commands_.empty()) {
    error_ = "path is empty";
    return false;
  }
  return true;
}

void free_camera_path::run_commands(double time, karvex& board, bool& paused, bool& running) {
  for (timed_command& command : commands_) {
    // A call after a jump in time runs everything passed over, in file order: with pause at 10 and
    // unpause at 12, a first call at 15 leaves paused false.
    if (command.done || command.time > time) continue;
    command.done = true;
    if (command.command == "on") board.set_free_camera_mode(true);
    if (command.command == "off") board.set_free_camera_mode(false);
    if (command.command == "pause") paused = true;
    if (command.command == "unpause") paused = false;
    if (command.command == "quit") running = false;
  }
}

bool free_camera_path::sample(double time, picture::camera_pose& out) const {
  if (keys_.empty() || time < keys_.front().time) return false;
  const auto pose_of = [](const camera_key& key) {
    return picture::camera_pose{key.x, key.y, key.z, key.yaw, key.pitch};
  };
  // From the last key on the camera stays there. Returning here also guarantees that the search
  // below finds a segment and that key i + 1 exists.
  if (keys_.size() == 1 || time >= keys_.back().time) {
    out = pose_of(keys_.back());
    return true;
  }
  size_t i = 0;
  while (!(keys_[i].time <= time && time < keys_[i + 1].time)) ++i;
  const camera_key& a = keys_[i];
  const camera_key& b = keys_[i + 1];
  const float u = static_cast<float>((time - a.time) / (b.time - a.time));
  const float u2 = u * u;
  const float u3 = u2 * u;
  // The Hermite weights: at u = 0 only h00 counts, and at u = 0.5 they are 0.5, 0.125, 0.5 and
  // -0.125.
  const float h00 = 2 * u3 - 3 * u2 + 1;
  const float h10 = u3 - 2 * u2 + u;
  const float h01 = 3 * u2 - 2 * u3;
  const float h11 = u3 - u2;
  const double span = b.time - a.time;
  // In double, so that keys far out cannot overflow; the result is kept
  // within single precision.
  const auto axis = [&](float camera_key::*coordinate) {
    // The first and last keys keep a zero tangent, so the flight starts and ends at rest.
    double tangent_a = 0.0;
    double tangent_b = 0.0;
    if (i > 0) {
      const camera_key& before = keys_[i - 1];
      // The slope between the two neighbours, scaled to this segment, keeps the speed even across
      // a key. With x 0, 10 and 40 at times 0, 10 and 30, the middle key gets 13.3 over 10 frames
      // and 26.7 over 20, both 1.33 a frame.
      tangent_a = static_cast<float>(span / (b.time - before.time)) *
                  (static_cast<double>(b.*coordinate) - before.*coordinate);
    }
    if (i + 2 < keys_.size()) {
      const camera_key& after = keys_[i + 2];
      tangent_b = static_cast<float>(span / (after.time - a.time)) *
                  (static_cast<double>(after.*coordinate) - a.*coordinate);
    }
    const double value = a.*coordinate * static_cast<double>(h00) + tangent_a * h10 +
                         b.*coordinate * static_cast<double>(h01) + tangent_b * h11;
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
  };
  out.x = axis(&camera_key::x);
  out.y = axis(&camera_key::y);
  out.z = axis(&camera_key::z);
  // This runs from 0 to 1 with no speed at either end, so the view comes to rest at each key; u =
  // 0.25 gives about 0.10.
  const float eased = u3 * (u * (6 * u - 15) + 10);
  // remainder brings the turn within half a circle: from 350 to 10 degrees it is +20, not -340.
  out.yaw = a.yaw + eased * static_cast<float>(std::remainder(b.yaw - a.yaw, two_pi));
  out.pitch = a.pitch + eased * (b.pitch - a.pitch);
  return true;
}
