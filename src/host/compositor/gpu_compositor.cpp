/*
 * Composes a picture from its parts on the GPU, in a target texture that can then be scaled down
 * or read back. After attach, compose brings each part's texture up to date, then draws the
 * placements in their order. With the edge pass on, the lower parts go to a second target first
 * and pass through the shader into the picture. Sky rows can be uploaded ahead in portions, and
 * the finished texture is then swapped into its slot. Textures are kept between pictures and
 * dropped when the picture's size changes.
 */
#include "host/compositor/gpu_compositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "base/switches/switch_record.h"
#include "kx_host_compositor_shaders.h"
#include "video/sky/sky.h"

namespace {

// The key of a background texture that holds no usable picture, set when its finished one has
// moved to a slot.
constexpr uint64_t no_version = ~uint64_t{0};

// The renderer's drawing state around one of the compositor's operations:
// its target, clip and logical size are the compositor's while it draws
// (targets in plain pixels) and come back as they were on every return.
class renderer_scope {
 public:
  explicit renderer_scope(kxr::renderer& renderer)
      : renderer_(renderer), target_(renderer.target()) {
    clipped_ = renderer.clip(clip_);
    renderer.logical_size(logical_w_, logical_h_);
    if (logical_w_ > 0 && logical_h_ > 0) renderer.set_logical_size(0, 0);
  }
  ~renderer_scope() {
    // A return in the middle of compose can leave a part's clip set. It is cleared while the
    // compositor's target is still current; the caller's clip is set only once the caller's target
    // is back.
    renderer_.set_clip(nullptr);
    renderer_.set_target(target_);
    if (clipped_) renderer_.set_clip(&clip_);
    if (logical_w_ > 0 && logical_h_ > 0) renderer_.set_logical_size(logical_w_, logical_h_);
  }
  renderer_scope(const renderer_scope&) = delete;
  renderer_scope& operator=(const renderer_scope&) = delete;

 private:
  kxr::renderer& renderer_;
  kxr::texture* target_;
  SDL_Rect clip_{};
  bool clipped_ = false;
  int logical_w_ = 0;
  int logical_h_ = 0;
};

// A part's pixels as the renderer takes them: rows of 32-bit values
// `stride` pixels apart, every row inside a pitch of int bytes.
bool slot_is_sound(const picture::part_slot& slot) {
  // The upper limit is there because upload_rows passes stride * 4 as an int: 536870911 pixels
  // make 2147483644 bytes, which still fits, and one pixel more would not.
  return slot.width > 0 && slot.height > 0 && slot.stride >= slot.width &&
         slot.stride <= INT_MAX / 4;
}

bool finite(const picture::part_placement& p) {
  // compose skips a placement that fails here. A NaN would come through the clamp in whole()
  // unchanged and have no meaning as an integer.
  for (float v : {p.src_x, p.src_y, p.src_w, p.src_h, p.dst_x, p.dst_y, p.dst_w, p.dst_h})
    if (!std::isfinite(v)) return false;
  return true;
}

// A source rectangle in whole texels (the parts' sources are whole).
int whole(float v) {
  // The clamp to 2^30 either way keeps the rounded value inside an int. Rounding instead of
  // cutting turns 2.9999 into 3.
  return static_cast<int>(std::lround(std::clamp(v, -1073741824.0f, 1073741824.0f)));
}

}  // namespace

bool gpu_compositor::attach(kxr::renderer& renderer, const host_switches& switches) {
  renderer_ = &renderer;
  const char* name = renderer.name();
  if (name == nullptr || std::strcmp(name, "software") == 0) {
    SDL_SetError("SDL's software renderer draws on the CPU");
    return false;
  }
  texture_limit_ = renderer.max_texture_size();
  // The switch replaces the renderer's own limit, upwards as well as downwards. A value of 0 or
  // less turns the size checks off, since they apply only to a limit above 0.
  if (switches.gpu_max)
    texture_limit_ = static_cast<int>(std::clamp<long>(*switches.gpu_max, INT_MIN, INT_MAX));
  cpu_edge_ = switches.cpu_edge;
  mark_from_ = std::max(0L, switches.test_gpu_mark.value_or(0));
  return true;
}

// Builds the shader state once and keeps it. It is made without textures and compose only asks
// whether it exists; the states that draw come from edge_state_for. Until this has succeeded,
// compose draws without the edge pass.
bool gpu_compositor::make_edge_shader() {
  if (edge_shader_) return true;
  if (cpu_edge_) {
    SDL_SetError("KX_CPU_EDGE");
    return false;
  }
  const char* name = renderer_ ? renderer_->name() : nullptr;
  if (name == nullptr || std::strcmp(name, "gpu") != 0) {
    SDL_SetError("SDL's GPU renderer only");
    return false;
  }
  if (renderer_->gpu_device() == nullptr) {
    SDL_SetError("the renderer has no GPU device");
    return false;
  }
  edge_shader_ = renderer_->create_render_state({kx_host_compositor_shaders::edge_pass, 1, {}});
  return edge_shader_ != nullptr;
}

// The two textures stay the caller's: they are never destroyed here, and release only forgets
// them. Either may be null. A changed pointer makes edge_state_for build a new state.
void gpu_compositor::set_gpu_3d_textures(kxr::texture* first, kxr::texture* second) {
  gpu_3d_textures_ = {first, second};
  for (kxr::texture* tex : gpu_3d_textures_) {
    if (!tex || !renderer_) continue;
    renderer_->set_texture_blend(tex, kxr::blend_mode::parts);
    renderer_->set_texture_scale(tex, kxr::scale_mode::nearest);
  }
}

// A target of the right size is kept and only gets the scale mode. Otherwise the old one is
// destroyed and the record emptied before the new one is made, so a failed creation leaves no
// pointer to a destroyed texture.
bool gpu_compositor::make_target(target_texture& target, int w, int h, kxr::scale_mode mode) {
  if (!target.texture || target.width != w || target.height != h) {
    if (target.texture) renderer_->destroy_texture(target.texture);
    target = {};
    kxr::texture* made =
        renderer_->create_texture(kxr::pixel_format::argb8888, kxr::texture_access::target, w, h);
    if (!made) return false;
    textures_made += 1;
    target = {made, w, h};
    // Without blending, a copy from this target replaces what lies beneath, whatever alpha the
    // drawing left in it.
    if (!renderer_->set_texture_blend(made, kxr::blend_mode::none)) return false;
  }
  return renderer_->set_texture_scale(target.texture, mode);
}

bool gpu_compositor::upload_rows(kxr::texture* texture, const picture::part_slot& slot,
                                 const SDL_Rect& area) {
  // The stride counts pixels and the pitch below counts bytes. With a stride of 512, an area at x
  // 8, y 2 starts at pixel 2 * 512 + 8 = 1032, and the pitch is 2048.
  const uint32_t* first = slot.pixels + static_cast<int64_t>(area.y) * slot.stride + area.x;
  if (!renderer_->update_texture(texture, &area, first, static_cast<int>(slot.stride * 4)))
    return false;
  pixels_uploaded += static_cast<uint64_t>(area.w) * static_cast<uint64_t>(area.h);
  return true;
}

// Brings one slot's texture up to date in one of three ways: it takes over a finished background,
// refreshes a texture of the same size, or makes a new one with all rows uploaded.
bool gpu_compositor::upload_slot(int index, const picture::part_slot& slot,
                                 const picture::gpu_parts& parts) {
  if (!slot_is_sound(slot)) {
    SDL_SetError("a %dx%d part with rows %lld pixels apart", slot.width, slot.height,
                 static_cast<long long>(slot.stride));
    return false;
  }
  slot_texture& held = slots_[static_cast<size_t>(index)];
  const SDL_Rect whole_slot{0, 0, slot.width, slot.height};

  // A finished background of this slot's picture: the two textures change places.
  if (background_.texture && background_.key == slot.version && held.version != slot.version &&
      background_.rows_uploaded >= slot.height && background_.width == slot.width &&
      background_.height == slot.height) {
    // The slot's former texture becomes the background, so the next sky of that size can go into
    // it without a new texture.
    std::swap(held.texture, background_.texture);
    std::swap(held.width, background_.width);
    std::swap(held.height, background_.height);
    held.version = slot.version;
    if (!background_.texture) background_.width = background_.height = 0;
    // Matches no sky's key in upload_background, which then starts again at row 0 instead of
    // taking the old rows for finished ones.
    background_.key = no_version;
    background_.rows_uploaded = 0;
    return true;
  }

  if (held.texture && held.width == slot.width && held.height == slot.height) {
    // The 3D slot goes by the full-upload flag and the dirty rectangles, not by its version; with
    // neither, nothing is uploaded.
    if (index == picture::slot_3d) {
      if (parts.full_3d_upload) return upload_rows(held.texture, slot, whole_slot);
      for (const picture::dirty_rect& r : parts.dirty_rects) {
        const int x0 = std::clamp(r.x0, 0, slot.width);
        const int y0 = std::clamp(r.y0, 0, slot.height);
        // The lower bound x0 turns a reversed rectangle into an empty one, which is skipped. In a
        // slot 8 wide, columns -4 to 10 become 0 to 8.
        const int x1 = std::clamp(r.x1, x0, slot.width);
        const int y1 = std::clamp(r.y1, y0, slot.height);
        if (x1 > x0 && y1 > y0 && !upload_rows(held.texture, slot, {x0, y0, x1 - x0, y1 - y0}))
          return false;
      }
      return true;
    }
    if (held.version == slot.version) return true;
    if (!upload_rows(held.texture, slot, whole_slot)) return false;
    held.version = slot.version;
    return true;
  }

  if (held.texture) renderer_->destroy_texture(held.texture);
  held = {};
  kxr::texture* made = renderer_->create_texture(
      kxr::pixel_format::argb8888, kxr::texture_access::streaming, slot.width, slot.height);
  if (!made) return false;
  textures_made += 1;
  // The texture is recorded before the steps that can fail, its size only after them. After a
  // failure the size is still 0x0, so the next call finds no match, destroys this texture and
  // makes another.
  held.texture = made;
  if (!renderer_->set_texture_blend(made, kxr::blend_mode::parts) ||
      !renderer_->set_texture_scale(made, kxr::scale_mode::nearest) ||
      !upload_rows(made, slot, whole_slot))
    return false;
  held.width = slot.width;
  held.height = slot.height;
  if (index != picture::slot_3d) held.version = slot.version;
  return true;
}

// Keeps one render state for each of the two 3D textures, because a state is bound to its texture.
// It is built again when the pointer in that place has changed, and refused when the texture is
// not of the picture's size.
kxr::render_state* gpu_compositor::edge_state_for(int index) {
  kxr::texture* picture_3d = gpu_3d_textures_[static_cast<size_t>(index)];
  kxr::render_state*& state = edge_states_[static_cast<size_t>(index)];
  if (state && edge_state_textures_[static_cast<size_t>(index)] == picture_3d) return state;
  if (state) renderer_->destroy_render_state(state);
  state = nullptr;
  edge_state_textures_[static_cast<size_t>(index)] = nullptr;
  std::string reason;
  if (!picture_3d) {
    reason = "no texture for the GPU's 3D";
  } else if (picture_3d->width != picture_width_ || picture_3d->height != picture_height_) {
    reason = "the GPU's 3D is " + std::to_string(picture_3d->width) + "x" +
             std::to_string(picture_3d->height) + ", not the picture's size";
  } else {
    state = renderer_->create_render_state(
        {kx_host_compositor_shaders::edge_pass, 1, {picture_3d, nullptr}});
    if (state) {
      edge_state_textures_[static_cast<size_t>(index)] = picture_3d;
      return state;
    }
    // Copied into a string because SDL_GetError returns SDL's own buffer, which the SDL_SetError
    // below writes to.
    reason = SDL_GetError();
  }
  SDL_SetError("the edge pass's render state: %s", reason.c_str());
  return nullptr;
}

// Draws the whole of edge_ into picture_ through the shader. The clip goes first, or only the last
// part's columns would arrive. picture_ stays the target afterwards, so the remaining parts land
// on top of the result.
bool gpu_compositor::run_edge_pass() {
  drawn_3d_ = false;
  if (!renderer_->set_clip(nullptr) || !renderer_->set_target(picture_.texture) ||
      !renderer_->set_render_state(active_edge_state_))
    return false;
  const bool drawn = renderer_->copy(edge_.texture, nullptr, nullptr);
  // Taken off even when the copy failed, so that later copies do not run through the shader.
  const bool reset = renderer_->set_render_state(nullptr);
  return drawn && reset;
}

bool gpu_compositor::compose(const picture::gpu_parts& parts, int w, int h, kxr::scale_mode mode) {
  if (!renderer_) {
    SDL_SetError("the compositor has no renderer");
    return false;
  }
  if (w <= 0 || h <= 0) {
    SDL_SetError("no %dx%d picture", w, h);
    return false;
  }
  const int limit = texture_limit_;
  // Sizes are checked before any texture is touched, so a refused picture leaves the previous one
  // as it was. Slots without pixels are not checked.
  if (limit > 0) {
    for (const picture::part_slot& slot : parts.slots) {
      if (slot.pixels && (limit < slot.width || limit < slot.height)) {
        SDL_SetError("a %dx%d part is larger than this GPU's %d", slot.width, slot.height, limit);
        return false;
      }
    }
    if (limit < std::max(w, h)) {
      SDL_SetError("a %dx%d picture is larger than this GPU's %d", w, h, limit);
      return false;
    }
  }

  if (!picture_.texture || picture_.width != w || picture_.height != h) {
    // A new size drops everything, the slots and the background included. The edge states must go
    // too, as they were accepted for the old picture size.
    release_textures();
    if (!make_target(picture_, w, h, mode)) return false;
  } else if (!renderer_->set_texture_scale(picture_.texture, mode)) {
    return false;
  }
  picture_width_ = w;
  picture_height_ = h;
  picture_scale_ = mode;

  for (int i = 0; i < picture::slot_count; ++i) {
    const picture::part_slot& slot = parts.slots[static_cast<size_t>(i)];
    if (slot.pixels && !upload_slot(i, slot, parts)) return false;
  }

  // If the shader or a valid texture number is missing, the parts are drawn straight into picture_
  // without the pass.
  bool edge_mode = parts.gpu_edge_pass &&
                   (parts.gpu_3d_texture == 0 || parts.gpu_3d_texture == 1) && edge_shader_;
  if (edge_mode) {
    if (!make_target(edge_, w, h, kxr::scale_mode::nearest)) return false;
    active_edge_state_ = edge_state_for(parts.gpu_3d_texture);
    if (!active_edge_state_) return false;
  }

  const renderer_scope scope(*renderer_);
  if (!renderer_->set_target(edge_mode ? edge_.texture : picture_.texture)) return false;
  drawn_3d_ = false;
  bool clipped = false;
  for (const picture::part_placement& p : parts.placements) {
    if (!finite(p)) continue;
    // The edge pass runs once the 3D is down, before anything lies over it.
    if (edge_mode && drawn_3d_ && p.slot != picture::slot_3d) {
      if (!run_edge_pass()) return false;
      // Cleared so that the pass runs once per picture, even if more 3D placements follow. clipped
      // is cleared with it because run_edge_pass has removed the clip.
      edge_mode = false;
      clipped = false;
    }
    if (p.clip_x0 > 0 || p.clip_x1 < w) {
      // Only columns are clipped, and the limits may lie outside the picture: for a width of 640,
      // -10 to 200 becomes 0 to 200.
      const int x0 = std::clamp(p.clip_x0, 0, w);
      const int x1 = std::clamp(p.clip_x1, x0, w);
      if (x1 <= x0) continue;  // no column to draw in
      const SDL_Rect clip{x0, 0, x1 - x0, h};
      if (!renderer_->set_clip(&clip)) return false;
      clipped = true;
    } else if (clipped) {
      if (!renderer_->set_clip(nullptr)) return false;
      clipped = false;
    }
    const SDL_FRect destination{p.dst_x, p.dst_y, p.dst_w, p.dst_h};
    const SDL_Rect source{whole(p.src_x), whole(p.src_y), whole(p.src_w), whole(p.src_h)};
    // A negative slot is a plain rectangle in the placement's colour, red in the highest of the
    // three bytes: 0x102030 gives 16, 32, 48.
    if (p.slot < 0) {
      if (!renderer_->set_draw_blend(kxr::blend_mode::none) ||
          !renderer_->set_draw_colour(static_cast<uint8_t>(p.colour >> 16),
                                      static_cast<uint8_t>(p.colour >> 8),
                                      static_cast<uint8_t>(p.colour), 255) ||
          !renderer_->fill_rect(destination))
        return false;
      continue;
    }
    if (p.slot >= picture::slot_count) continue;
    // With a number of 0 or more, the GPU's texture stands in for the slot's uploaded one. Numbers
    // above 1 have no texture and end in the error.
    if (p.slot == picture::slot_3d && parts.gpu_3d_texture >= 0) {
      kxr::texture* picture_3d = parts.gpu_3d_texture <= 1
                                     ? gpu_3d_textures_[static_cast<size_t>(parts.gpu_3d_texture)]
                                     : nullptr;
      if (!picture_3d) {
        SDL_SetError("no texture for the GPU's 3D");
        return false;
      }
      if (!renderer_->copy(picture_3d, &source, &destination)) return false;
      drawn_3d_ = true;
      continue;
    }
    // A slot that came without pixels this time is drawn from its earlier upload, or left out if
    // it has no texture yet.
    kxr::texture* texture = slots_[static_cast<size_t>(p.slot)].texture;
    if (texture && !renderer_->copy(texture, &source, &destination)) return false;
  }
  if (clipped && !renderer_->set_clip(nullptr)) return false;
  // Still due when no other part followed the 3D, or when no 3D was drawn. Without it the parts
  // would stay in edge_ and picture_ would keep its old content.
  if (edge_mode && !run_edge_pass()) return false;
  drawn_3d_ = false;
  return mark_picture();
}

// Counts composed pictures, except during a self test, and marks from number mark_from_ on: with
// 3, the first two stay plain. The band is 60 rows of a 480-row picture and at least one row of a
// tiny one.
bool gpu_compositor::mark_picture() {
  if (mark_from_ <= 0 || self_testing_) return true;
  if (++pictures_composed_ < mark_from_) return true;
  // A magenta band over the picture's top eighth, which no CPU picture has:
  // more than the checks take for rounding.
  const SDL_FRect band{0.0f, 0.0f, static_cast<float>(picture_width_),
                       static_cast<float>(std::max(1, picture_height_ / 8))};
  return renderer_->set_target(picture_.texture) &&
         renderer_->set_draw_blend(kxr::blend_mode::none) &&
         renderer_->set_draw_colour(255, 0, 255, 255) && renderer_->fill_rect(band);
}

// Leaves the result in downscale_. A linear copy mixes only neighbouring texels, so level 3 goes
// through a texture of twice the final size: 2560x1920 to 640x480 passes through 1280x960 and
// halves twice. Other levels from 2 up copy once.
bool gpu_compositor::scale_down(int level, int w, int h) {
  if (!renderer_ || !picture_.texture) {
    SDL_SetError("no picture to scale down");
    return false;
  }
  if (level < 2) {
    SDL_SetError("no scaling down at level %d", level);
    return false;
  }
  if (w <= 0 || h <= 0) {
    SDL_SetError("no %dx%d picture", w, h);
    return false;
  }
  if (!make_target(downscale_, w, h, kxr::scale_mode::linear)) return false;
  const renderer_scope scope(*renderer_);
  kxr::texture* source = picture_.texture;
  bool ok = renderer_->set_texture_scale(picture_.texture, kxr::scale_mode::linear);
  if (ok && level == 3) {
    ok = make_target(intermediate_, 2 * w, 2 * h, kxr::scale_mode::linear) &&
         renderer_->set_target(intermediate_.texture) &&
         renderer_->copy(picture_.texture, nullptr, nullptr);
    source = intermediate_.texture;
  }
  ok = ok && renderer_->set_target(downscale_.texture) && renderer_->copy(source, nullptr, nullptr);
  // Runs after a failure too, so the picture gets back the scale mode compose gave it.
  renderer_->set_texture_scale(picture_.texture, picture_scale_);
  return ok;
}

bool gpu_compositor::read_back(std::vector<uint32_t>& out) {
  if (!renderer_ || !picture_.texture) {
    SDL_SetError("no picture to read back");
    return false;
  }
  const renderer_scope scope(*renderer_);
  if (!renderer_->set_target(picture_.texture)) return false;
  // Read into a vector of its own, so that out keeps its content when reading fails.
  std::vector<uint32_t> pixels(static_cast<size_t>(picture_.width) * picture_.height);
  if (!renderer_->read_pixels(nullptr, kxr::pixel_format::argb8888, pixels.data(),
                              picture_.width * 4))
    return false;
  // Drops the alpha byte and leaves the plain colour: 0xff102030 becomes 0x102030.
  for (uint32_t& p : pixels) p &= 0xffffff;
  out = std::move(pixels);
  return true;
}

// Uploads the next rows of a sky, about budget pixels a call, until the texture is complete and
// upload_slot can swap it in. It reports no failure; compose uploads the slot itself if the rows
// are not finished.
void gpu_compositor::upload_background(const sky::sky_picture_view& sky, int64_t budget) {
  if (!renderer_) return;
  const int limit = texture_limit_;
  if (limit > 0 && (limit < sky.width || limit < sky.height)) return;
  const picture::part_slot rows{sky.pixels, sky.width, sky.height, sky.stride, sky.key};
  if (!sky.pixels || !slot_is_sound(rows)) return;
  const bool same_size = background_.width == sky.width && background_.height == sky.height;
  if (background_.texture && !same_size) {
    renderer_->destroy_texture(background_.texture);
    background_ = {};
  }
  if (background_.texture && background_.key == sky.key) {
    if (background_.rows_uploaded >= sky.height) return;
  } else if (background_.texture) {
    // Another sky of the same size reuses the texture, but its rows count from 0 again, as those
    // already there belong to the old key.
    background_.key = sky.key;
    background_.rows_uploaded = 0;
  }
  if (!background_.texture) {
    background_ = {};
    kxr::texture* made = renderer_->create_texture(
        kxr::pixel_format::argb8888, kxr::texture_access::streaming, sky.width, sky.height);
    if (!made) return;
    textures_made += 1;
    if (!renderer_->set_texture_blend(made, kxr::blend_mode::parts) ||
        !renderer_->set_texture_scale(made, kxr::scale_mode::nearest)) {
      renderer_->destroy_texture(made);
      return;
    }
    background_ = {made, sky.width, sky.height, 0, sky.key};
  }
  // A budget of 100000 at a width of 640 gives 156 rows. At least one row goes up even when the
  // budget is smaller than a row, so the upload always moves on.
  const int64_t per_call = std::max<int64_t>(1, budget / sky.width);
  const int count =
      static_cast<int>(std::min<int64_t>(per_call, sky.height - background_.rows_uploaded));
  // The count moves only after a successful upload, so the next call tries failed rows again.
  if (upload_rows(background_.texture, rows, {0, background_.rows_uploaded, sky.width, count}))
    background_.rows_uploaded += count;
}

// Empties each record as it destroys the texture, so a second call does nothing more. edge_shader_
// survives, since it is bound to no texture and compose calls this on every change of size.
void gpu_compositor::release_textures() {
  if (!renderer_) return;
  for (target_texture* target : {&picture_, &edge_, &downscale_, &intermediate_}) {
    if (target->texture) renderer_->destroy_texture(target->texture);
    *target = {};
  }
  for (size_t i = 0; i < edge_states_.size(); ++i) {
    if (edge_states_[i]) renderer_->destroy_render_state(edge_states_[i]);
    edge_states_[i] = nullptr;
    edge_state_textures_[i] = nullptr;
  }
  active_edge_state_ = nullptr;
  for (slot_texture& slot : slots_) {
    if (slot.texture) renderer_->destroy_texture(slot.texture);
    slot = {};
  }
  if (background_.texture) renderer_->destroy_texture(background_.texture);
  background_ = {};
  picture_width_ = picture_height_ = 0;
}

void gpu_compositor::release() {
  release_textures();
  if (renderer_ && edge_shader_) renderer_->destroy_render_state(edge_shader_);
  edge_shader_ = nullptr;
  gpu_3d_textures_ = {};
}

// Makes the same parts into a picture without the GPU, through the compose_on_cpu function when
// one is set. Otherwise the plan writes row y at out + y * w, over pixels first set to 0.
void gpu_compositor::composed_on_cpu(const picture::gpu_parts& parts, int w, int h,
                                     std::vector<unsigned>& out) {
  if (compose_on_cpu) {
    compose_on_cpu(parts, w, h, out);
    return;
  }
  out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const picture::composition_plan plan(parts, w, h);
  for (int y = 0; y < h; ++y) plan.compose_row(y, out.data() + static_cast<size_t>(y) * w);
}
