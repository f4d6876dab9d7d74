/*
 * Writes a run's trace as text, a header and then one line per row, to a file it opens itself or
 * to a stream lent by the caller. Both ways set the same output pointer, and while that is null
 * the writing calls do nothing.
 */
#include "host/test_driver/trace_file.h"

// Keep the names in the order of write_row's arguments, since a reader of the trace has only this
// line to tell the columns apart.
const char trace_header[] =
    "# pass t_ms due frame emu draw compose upload present kind now hold tiles_full tiles_ms "
    "layers layers_ms sky_build sky_build_ms sky_scale sky_scale_ms padded tex_made up_kpx "
    "stopped hp1 hp2 replay live r1 r2 quads mode alpha list0 list1 px py pz edge_ms "
    "queued_ms\n";

bool trace_file::open(const std::string& path) {
  // Cleared first so that a failed open leaves the trace closed, even if it was writing before.
  out_ = nullptr;
  file_.reset(std::fopen(path.c_str(), "w"));
  if (!file_) return false;
  open_stream(file_.get());
  return true;
}

void trace_file::open_stream(std::FILE* stream) {
  out_ = stream;
  std::fputs(trace_header, out_);
  // Only the header is flushed here; rows wait in the stream's buffer.
  std::fflush(out_);
}

void trace_file::write_row(const trace_row& r) {
  if (!out_) return;
  std::fprintf(out_,
               "%lld %.3f %d %llu %.3f %.3f %.3f %.3f %.3f %c %.4f %d %d %.3f %d %.3f %d %.3f %d "
               "%.3f %d %d %llu %d %u %u %u %u %u %u %d %u %.4f %d %d %.3f %.3f %.3f %.3f %.1f\n",
               r.pass, r.t_ms, r.due, r.frame, r.emu_ms, r.draw_ms, r.compose_ms, r.upload_ms,
               r.present_ms, r.kind, r.now, r.hold, r.tiles_full, r.tiles_ms, r.layers, r.layers_ms,
               r.sky_build, r.sky_build_ms, r.sky_scale, r.sky_scale_ms, r.padded, r.tex_made,
               r.up_kpx, r.stopped, r.hp1, r.hp2, r.replay, r.live, r.r1, r.r2, r.quads, r.mode,
               r.alpha, r.list0, r.list1, r.px, r.py, r.pz, r.edge_ms, r.queued_ms);
}

void trace_file::write_line(const std::string& line) {
  if (!out_) return;
  std::fprintf(out_, "%s\n", line.c_str());
}
