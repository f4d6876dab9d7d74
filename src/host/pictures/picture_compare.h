// How far two pictures of one size differ: the measure the GPU check applies
// to a GPU picture against the same picture drawn on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>

struct picture_difference {
  int64_t differing = 0;  // pixels counted as different
  int64_t beyond_8 = 0;   // of those, pixels with a channel more than 8 apart
  int32_t largest = 0;    // the largest channel difference met (0..255)
  bool significant = false;
};

// Compares `count` pixels whose low 24 bits are three 8-bit channels (the top
// byte is ignored). With `tolerant`, pixels at most 2 apart in every channel
// are not counted. Significant: more than 64 pixels beyond 8 in a picture of
// up to 6499 pixels, else more than one per cent of the pixels.
picture_difference compare_pictures(const uint32_t* a, const uint32_t* b, size_t count,
                                    bool tolerant);
