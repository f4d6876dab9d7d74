// KX_TRACE's file: a header line naming the columns, then one row per pass
// of the single-cabinet loop with its timings and counters. The loop fills
// what it knows of a pass into a row; the picture's own counters are filled
// by the code that keeps them. Lines that are no rows begin with "#".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

// One pass; times in milliseconds. The columns keep the header's order.
struct trace_row {
  long long pass = 0;
  double t_ms = 0.0;  // since the loop began
  int due = 0;        // machine frames due in the pass
  unsigned long long frame = 0;
  double emu_ms = 0.0;
  double draw_ms = 0.0;
  double compose_ms = 0.0;
  double upload_ms = 0.0;
  double present_ms = 0.0;
  char kind = 'S';     // the pass's picture kind
  double now = 0.0;    // the picture's time in machine frames
  int hold = 0;        // the interpolation hold is on
  // The board's picture work in the pass: tile updates that decoded
  // everything, layer caches built, sky pictures built from tiles and
  // scaled, padded layer copies made, each with its time.
  int tiles_full = 0;
  double tiles_ms = 0.0;
  int layers = 0;
  double layers_ms = 0.0;
  int sky_build = 0;
  double sky_build_ms = 0.0;
  int sky_scale = 0;
  double sky_scale_ms = 0.0;
  int padded = 0;
  int tex_made = 0;
  unsigned long long up_kpx = 0;  // thousands of pixels uploaded
  int stopped = 0;                // paused, or the menu over a stopped game
  // The low 32 bits of the display-list hashes of the two logic frames the
  // last picture was drawn between (older, newer; 0 when absent).
  unsigned hp1 = 0, hp2 = 0;
  // Pictures drawn in the pass by a shown replay's machine and by the live board.
  unsigned replay = 0, live = 0;
  // The frame rows the last picture's 3D touched (first, last; 0 0 when none).
  unsigned r1 = 0, r2 = 0;
  int quads = 0;  // quads the last picture's 3D drew
  // The last picture: 1 smooth mode, 2 in parts for the host to put
  // together, 4 its blend followed the camera, 8 drawn across a cut.
  unsigned mode = 0;
  double alpha = 0.0;                   // its blend weight between the two logic frames
  int list0 = 0, list1 = 0;             // the object counts of those frames (older, newer)
  double px = 0.0, py = 0.0, pz = 0.0;  // the free camera's position, when it is on
  double edge_ms = 0.0;                 // the CPU's edge smoothing in the pass
  double queued_ms = 0.0;  // the sound queued, as playing time
};

class trace_file {
 public:
  trace_file() = default;
  // A moved-from trace is closed.
  trace_file(trace_file&& other) noexcept
      : file_(std::move(other.file_)), out_(std::exchange(other.out_, nullptr)) {}
  trace_file& operator=(trace_file&& other) noexcept {
    file_ = std::move(other.file_);
    out_ = std::exchange(other.out_, nullptr);
    return *this;
  }

  // Opens `path` for writing and writes the header; false (no trace) when
  // it cannot be opened.
  bool open(const std::string& path);
  // Writes the header and the rows to a stream the trace does not own (the
  // log's standard error stream, with no repeat limit of the log's own).
  void open_stream(std::FILE* stream);
  bool is_open() const { return out_ != nullptr; }
  void write_row(const trace_row& row);
  // A line of its own ("# ..."), without its line feed.
  void write_line(const std::string& line);

 private:
  struct closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, closer> file_;  // the file it opened, if any
  std::FILE* out_ = nullptr;
};

// The header line, with its line feed.
extern const char trace_header[];
