// The display picture of a supersampled board picture: each destination pixel
// the box average of n x n source pixels.
#pragma once

#include <cstdint>

#include "video/picture/bitmap.h"

// Writes the (source width / factor) x (source height / factor) picture into
// `destination`, whose rows are `pitch` pixels apart; the top bytes are 0.
// Rows run on the row pool. A factor below 1 counts as 1.
void downscale_picture(const bitmap_rgb32& source, int factor, uint32_t* destination, int pitch);
