// The background scaling job: one asynchronous task per board with its own
// band threads, the front picture shown and the back picture the job writes,
// the ten-frame rule, and the synchronous scaling on the row pool.
#include <future>
#include <thread>

#include "base/log/log.h"
#include "base/threads/processors.h"
#include "video/picture/picture_geometry.h"
#include "video/sky/sky.h"

namespace sky {

// Uses half the hardware threads, between 1 and 4: 6 threads give 3 bands and 16 give 4. An
// unknown count of 0 gives 1.
int band_count(unsigned hardware_threads) {
  if (hardware_threads <= 1) return 1;
  return static_cast<int>(std::min(hardware_threads / 2, 4u));
}

// Splits the rows so that each band ends where the next begins: 10 rows in 4 bands give 0-2, 2-5,
// 5-7 and 7-10, ends excluded. The 64-bit products cannot overflow.
void run_bands(int bands, int rows, const row_job& job) {
  bands = std::max(bands, 1);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(bands - 1));
  for (int b = 1; b < bands; ++b) {
    const int first = static_cast<int>(int64_t{rows} * b / bands);
    const int end = static_cast<int>(int64_t{rows} * (b + 1) / bands);
    // The thread holds the caller's job by reference, which is valid because every thread is
    // joined before this function returns.
    threads.emplace_back([&job, first, end] { job(first, end); });
  }
  // Band 0 on this thread; the band threads are joined before an exception leaves.
  std::exception_ptr failure;
  // Destroying a thread that is still joinable ends the program, so an exception here has to wait
  // for the joins.
  try {
    job(0, static_cast<int>(int64_t{rows} / bands));
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Holds what the current job was started for, so that sky_ready can tell whether it still fits. A
// valid result means that a job exists, finished or not.
struct sky_state::sky_job {
  std::future<uint64_t> result;
  int32_t art = -1;
  int32_t scale = 0;
  bool soften = false;
  uint64_t version = 0;
  uint64_t start_frame = 0;
  uint64_t sequence = 0;
};

sky_state::sky_state() : job_(std::make_unique<sky_job>()) {}

// The job writes into members through pointers, so they must outlive it.
sky_state::~sky_state() {
  if (job_->result.valid()) job_->result.wait();
}

bool sky_state::job_pending() const {
  return job_->result.valid();
}

void sky_state::wait_for_job() const {
  if (job_->result.valid()) job_->result.wait();
}

int32_t sky_state::job_art() const {
  return job_->art;
}

// sky_ready compares only art and scale with the front picture, so shown_sky is cleared to have
// the new filter setting take effect.
void sky_state::set_background_filter(bool on) {
  background_filter_ = on;
  shown_sky = -1;
}

// Drops the job and returns the storage of its picture for reuse. Without a job the result is
// empty.
std::vector<uint32_t> sky_state::end_job() {
  if (!job_->result.valid()) return {};
  std::future<uint64_t> result = std::move(job_->result);
  *job_ = {};
  // The job writes the back picture until it has finished.
  result.wait();
  std::vector<uint32_t> storage;
  storage.swap(sky_back);
  // Rethrows an exception from the job, by which time the job record and sky_back are already
  // cleared.
  result.get();
  return storage;
}

// Needs a valid job. get blocks until the scaling is done and throws if it failed, in which case
// the front picture stays as it was.
void sky_state::take_job() {
  sky_job job = std::move(*job_);
  *job_ = {};
  const uint64_t ns = job.result.get();
  statistics.jobs += 1;
  statistics.scale_ns += static_cast<int64_t>(ns);
  sky_back.swap(sky_front);
  // Swapping with a temporary frees the old front picture's memory, which clear would keep.
  std::vector<uint32_t>().swap(sky_back);
  shown_sky = job.art;
  shown_sky_scale = job.scale;
  sky_front_sequence = job.sequence;
  forget_colours();
}

// Returns true once the front picture is this art at this scale. Otherwise it keeps a fitting job
// or starts a new one, and takes the picture from the tenth frame on: a job started at frame 100
// is taken at 110.
bool sky_state::sky_ready(int32_t art_index) {
  const int32_t s = inputs.render_scale;
  if (art_index == shown_sky && s == shown_sky_scale) return true;
  const sky_art& art = sky_arts[static_cast<size_t>(art_index)];
  const uint64_t v = art_version(art);
  const bool soften = soften_flag();
  const bool same = job_->result.valid() && job_->art == art_index && job_->scale == s &&
                    job_->soften == soften && job_->version == v;
  if (!same) {
    // The dropped picture's storage goes to the new job, which writes into
    // it or frees it on its own thread.
    std::vector<uint32_t> old_back = end_job();
    job_->art = art_index;
    job_->scale = s;
    job_->soften = soften;
    job_->version = v;
    job_->start_frame = inputs.frame_counter;
    job_->sequence = ++sky_sequence_counter;
    if (inputs.log_jobs)
      log_event("sky", "DBG sky job frame %llu art %p s %d smooth %d version %llx\n",
                static_cast<unsigned long long>(inputs.frame_counter),
                static_cast<const void*>(&art), s, background_filter_ ? 1 : 0,
                static_cast<unsigned long long>(v));
    // The job shares the art's pixels: a new picture of the art replaces
    // them, never changing these.
    std::shared_ptr<const std::vector<uint32_t>> pixels = art.pixels;
    if (pixels == nullptr) pixels = std::make_shared<const std::vector<uint32_t>>();
    const int32_t rows = art.rows, width = art.width, height = art.height;
    const bool from_tiles = art.from_tiles;
    const int bands = band_count(job_threads != 0 ? job_threads : usable_processors());
    // From here until the result is ready, sky_back and job_scratch_ belong to the job and must
    // not be touched elsewhere.
    std::vector<uint32_t>* back = &sky_back;
    scale_buffers* scratch = &job_scratch_;
    job_->result = std::async(
        std::launch::async, [pixels = std::move(pixels), old_back = std::move(old_back), rows,
                             width, height, from_tiles, s, soften, back, scratch, bands]() mutable {
          const uint64_t start = picture::clock_ns();
          back->swap(old_back);
          std::vector<uint32_t>().swap(old_back);
          scale_sky_px(
              {rows, *pixels, width, height, from_tiles}, s, soften, *back,
              [bands](int n, const row_job& job) { run_bands(bands, n, job); }, scratch);
          return picture::clock_ns() - start;
        });
  }
  // In these two cases the picture is needed in this very frame, so take_job waits for it.
  const bool now = inputs.stopped_redraw || inputs.replay_camera_active;
  if (!now && inputs.frame_counter < job_->start_frame + 10) return false;
  take_job();
  return true;
}

// Writes straight into sky_front with a scratch buffer of its own, so a running job is not
// disturbed.
void sky_state::scale_sky(int32_t art_index) {
  forget_colours();
  const sky_art& art = sky_arts[static_cast<size_t>(art_index)];
  static const std::vector<uint32_t> none;
  const sky_source_view source{art.rows, art.pixels != nullptr ? *art.pixels : none, art.width,
                               art.height, art.from_tiles};
  const uint64_t start = picture::clock_ns();
  scale_sky_px(source, inputs.render_scale, soften_flag(), sky_front, inputs.rows, &scale_scratch_);
  statistics.scalings += 1;
  statistics.scale_ns += static_cast<int64_t>(picture::clock_ns() - start);
  shown_sky = art_index;
  shown_sky_scale = inputs.render_scale;
  sky_front_sequence = ++sky_sequence_counter;
}

// Offers the finished back picture before take_job moves it to the front. sky_back is looked at
// only after the zero-second wait reports the job done, and the pointer handed out lasts until the
// job is taken or dropped.
bool sky_state::sky_picture(sky_picture_view& out) const {
  if (!job_->result.valid()) return false;
  if (job_->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  if (sky_back.empty()) return false;
  const int32_t width = 2048 * job_->scale;
  const auto height = static_cast<int32_t>(sky_back.size() / static_cast<size_t>(width));
  if (height == 0) return false;
  out = {sky_back.data(), width, height, width, job_->sequence};
  return true;
}

}  // namespace sky
