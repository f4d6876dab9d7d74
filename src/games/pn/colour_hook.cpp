// The colour work on a made fighter's polygons: head colours, outfit themes
// (two of them led by a per-fighter histogram), the body's skin matched to
// the head's, the pale tone of one look and the appearance codes, all on the
// renderer's 5-bit colour components through hexagonal HSV.

#include <algorithm>
#include <array>
#include <cmath>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Recolours one pixel at a time through HSV, with colour_work's call operator as the entry point.
// A head pixel gets the head hue, or else an outfit pixel gets its theme, and both leave some
// skin-like and pale colours alone. Head pixels that look like skin also feed a running mean for
// skin_record, and skin-like pixels elsewhere are then moved towards that mean, so the body match
// has no effect until head samples exist. The pale tone and the effect code come last, on whatever
// the earlier steps produced.
constexpr uint64_t max_skin_samples = 100000;

bool skin_like(float h) {
  return h > 0.015f && h < 0.13f;
}

// Floor rather than truncation, so a negative hue also wraps into the circle: -0.2 gives 0.8.
float frac(float x) {
  return x - std::floor(x);
}

void add_sample(colour_accumulator& a, const hsv_colour& c) {
  a.hue += c.h;
  a.saturation += c.s;
  a.value += c.v;
  a.samples += 1;
}

// Theme 1 and 2: the pixel's bin counted, and whether it lies above the
// median of the fighter's histogram (summarised once a frame).
bool above_median(outfit_histogram& histogram, const hsv_colour& c, uint64_t frame) {
  // The first pixel of a new frame sums up what has been counted so far. The rest of that frame is
  // judged against this fixed median although the bins keep growing.
  if (histogram.frame != frame) {
    uint64_t total = 0;
    for (uint32_t count : histogram.bins) total += count;
    uint64_t running = 0;
    uint32_t median = 0;
    // Stops at the first bin where the running count reaches half: counts 3, 5, 2 give bin 1 with
    // 3 below it. Stopping one short of the end keeps the index valid.
    for (; median < histogram.bins.size() - 1; ++median) {
      if (2 * (running + histogram.bins[median]) >= total) break;
      running += histogram.bins[median];
    }
    histogram.total = total;
    histogram.median = median;
    histogram.below_median = running;
    histogram.frame = frame;
  }
  // Value is the high part and hue the low part, so bins sort by brightness first: h 0.5 and v 1
  // give 8 + 16 * 31 = 504.
  const uint32_t bin = static_cast<uint32_t>(std::min(15, static_cast<int>(16.0f * c.h)) +
                                             16 * std::min(31, nearest_component(c.v)));
  histogram.bins[bin] += 1;
  if (bin != histogram.median) return bin > histogram.median;
  // A pixel in the median bin itself counts as above once at least a quarter of the samples lie
  // below that bin.
  return 4 * histogram.below_median >= histogram.total;
}

}  // namespace

int nearest_component(float unit) {
  // Halves away from zero; below zero everything clamps to 0.
  const float x = 31.0f * unit + 0.5f;
  // Written as a negation so that NaN also ends up at 0 instead of reaching the integer cast.
  if (!(x > 0.0f)) return 0;
  return x >= 31.0f ? 31 : static_cast<int>(x);
}

hsv_colour to_hsv(int r, int g, int b) {
  // On the whole components: the hue and saturation are ratios of their
  // differences, the value the largest over 31.
  const int high = std::max({r, g, b}), low = std::min({r, g, b});
  const int chroma = high - low;
  hsv_colour c{0.0f, high > 0 ? static_cast<float>(chroma) / static_cast<float>(high) : 0.0f,
               static_cast<float>(high) / 31.0f};
  if (chroma > 0) {
    // The largest component picks the sector and the other two the position along it. With red
    // largest and blue above green the result is negative and wraps: (31, 0, 31) gives -1/6, then
    // 5/6.
    int sector;
    int along;
    if (high == r)
      sector = 0, along = g - b;
    else if (high == g)
      sector = 2, along = b - r;
    else
      sector = 4, along = r - g;
    float h = (static_cast<float>(sector * chroma + along)) / static_cast<float>(6 * chroma);
    if (h < 0.0f) h += 1.0f;
    // Adding 1 to a tiny negative hue can round to exactly 1, which is folded back to 0.
    c.h = h >= 1.0f ? 0.0f : h;
  }
  return c;
}

void from_hsv(const hsv_colour& c, int& r, int& g, int& b) {
  const float six = 6.0f * c.h;
  // A hue of exactly 1 gives sector 6, which the remainder turns back into red's sector 0.
  const int sector = static_cast<int>(std::floor(six)) % 6;
  const float chroma = c.s * c.v;
  const float second = chroma * (1.0f - std::fabs(std::fmod(six, 2.0f) - 1.0f));
  const float offset = c.v - chroma;
  float rf = 0.0f, gf = 0.0f, bf = 0.0f;
  switch (sector < 0 ? sector + 6 : sector) {
    case 0:
      rf = chroma, gf = second;
      break;
    case 1:
      rf = second, gf = chroma;
      break;
    case 2:
      gf = chroma, bf = second;
      break;
    case 3:
      gf = second, bf = chroma;
      break;
    case 4:
      rf = second, bf = chroma;
      break;
    default:
      rf = chroma, bf = second;
      break;
  }
  r = nearest_component(rf + offset);
  g = nearest_component(gf + offset);
  b = nearest_component(bf + offset);
}

// Returns false, with r, g and b untouched, only when theme 1 or 2 has no histogram. Hue and
// saturation changes go through from_hsv at the end, except for theme 2's bright half, which
// writes its components directly.
bool outfit_theme_colour(int theme, float outfit_hue, const hsv_colour& c,
                         outfit_histogram* histogram, uint64_t frame, int& r, int& g, int& b) {
  hsv_colour out = c;
  switch (theme) {
    case 1:
    case 2:
      if (histogram == nullptr) return false;
      if (!above_median(*histogram, c, frame)) {
        out = {c.h, 0.0f, 0.12f};
      } else if (theme == 1) {
        out = {c.h, 0.0f, 0.95f};
      } else {
        r = nearest_component(0.92f);
        g = nearest_component(0.7475f);
        b = nearest_component(0.23f);
        return true;
      }
      break;
    case 3:
      // Squeezes the whole hue circle into 0.47 to 0.77 while keeping the order of the hues.
      out = {0.3f * c.h + 0.47f, std::max(c.s, 0.6f), c.v};
      break;
    case 4:
      out = {frac(0.17f * c.h + 0.97f), std::max(c.s, 0.65f), std::max(c.v, 0.45f)};
      break;
    case 5:
      // Reduces the outfit to two opposite hues, one for each half of the original circle.
      out = {frac(outfit_hue + (c.h < 0.5f ? 0.0f : 0.5f)), std::max(c.s, 0.65f), c.v};
      break;
    case 6:
      out = {frac(outfit_hue + c.h), 1.0f, std::max(c.v, 0.9f)};
      break;
    case 7:
      out = {frac(outfit_hue + c.h), 0.32f, std::max(c.v, 0.85f)};
      break;
    default:
      out.h = frac(outfit_hue + c.h);
      // Dark colours that land between these hues are brightened and saturated: v 0.4 becomes
      // 0.76.
      if (out.h > 0.07f && out.h < 0.28f && c.v < 0.7f) {
        out.s = std::max(c.s, 0.7f);
        out.v = 0.6f + 0.4f * c.v;
      }
      break;
  }
  from_hsv(out, r, g, b);
  return true;
}

// Keeps only a fifth of the pixel's brightness range: black becomes (23, 24, 25) and white (29,
// 30, 31).
void pale_tone(int& r, int& g, int& b) {
  const float m = static_cast<float>(std::max({r, g, b})) / 31.0f;
  const float t = 0.2f * m + 0.8f;
  r = nearest_component(0.93f * t);
  g = nearest_component(0.96f * t);
  b = nearest_component(t);
}

void colour_work::operator()(uint32_t polygon, int code, int& r, int& g, int& b) {
  if (head_hue >= 0.0f || outfit_hue >= 0.0f || skin_record != 0) {
    const std::array<int, 3> in{r, g, b};
    hsv_colour c = to_hsv(r, g, b);
    const bool skin = skin_like(c.h);
    if (head_hue >= 0.0f) {
      // A given head saturation recolours every head pixel; without one, pale, deep red and
      // skin-toned pixels keep their colour.
      if (head_saturation >= 0.0f) {
        from_hsv({head_hue, head_saturation, c.v * head_value_scale}, r, g, b);
      } else {
        const bool pale = (skin ? c.s <= 0.15f : c.s < 0.2f) && c.v > 0.55f;
        const bool deep_red = (c.h <= 0.015f || (skin && c.h < 0.04f)) && c.s > 0.9f;
        const bool skin_tone = skin && c.s > 0.15f && c.s < 0.75f && c.v > 0.45f;
        if (!pale && !deep_red && !skin_tone)
          from_hsv({head_hue, std::max(c.s, 0.6f), std::max(c.v, 0.3f)}, r, g, b);
      }
    } else if (outfit_hue >= 0.0f) {
      const bool kept =
          c.v <= 0.12f || c.s <= 0.28f || (skin && (c.s <= 0.15f || (c.s < 0.75f && c.v > 0.45f)));
      if (!kept) outfit_theme_colour(outfit_theme, outfit_hue, c, histogram, frame, r, g, b);
    }
    if (skin_record != 0 && head_saturation < 0.0f) {
      // The skin tests below must see the colour as it is now, so HSV is worked out again if a
      // step above changed it.
      if (r != in[0] || g != in[1] || b != in[2]) c = to_hsv(r, g, b);
      colour_accumulator* reference = inline_skin ? &inline_reference : skin_reference;
      if (head_hue >= 0.0f) {
        const bool skin_coloured =
            c.v > 0.28f && (c.s <= 0.6f ? skin_like(c.h) && c.s > 0.15f
                                        : c.h >= 0.04f && c.h < 0.13f && c.s < 0.8f);
        // The shared reference is looked up only when the first skin-coloured pixel needs it, and
        // the pointer is then kept for later pixels.
        if (skin_coloured && reference == nullptr && state != nullptr)
          reference = skin_reference = &state->skin_references[skin_record];
        if (skin_coloured && reference != nullptr && reference->samples < max_skin_samples)
          add_sample(*reference, c);
      } else if (skin_like(c.h) && c.s > 0.15f && c.s < 0.8f && c.v > 0.28f &&
                 reference != nullptr && reference->samples > 0 && state != nullptr) {
        // Each polygon has its own running mean, so the shading within it survives while its
        // average moves to the head's. With a head mean of 0.8 and an own mean of 0.6, a pixel at
        // 0.5 becomes 0.7.
        colour_accumulator& own = state->skin_samples[polygon];
        if (own.samples < max_skin_samples) add_sample(own, c);
        const auto n = static_cast<double>(reference->samples);
        const double own_value =
            own.samples > 0 ? own.value / static_cast<double>(own.samples) : c.v;
        const auto v =
            static_cast<float>(std::clamp(c.v + reference->value / n - own_value, 0.05, 1.0));
        from_hsv({static_cast<float>(reference->hue / n),
                  static_cast<float>(reference->saturation / n), v},
                 r, g, b);
      }
    }
  }
  if (dominant >= 0) pale_tone(r, g, b);
  apply_effect_code(code, r, g, b);
}

}  // namespace game::pn
