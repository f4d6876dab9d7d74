// The menu's FPS text, set every half second from the pictures shown.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint64_t fps_text_period_ns = 500000000;

// `shown` pictures over `seconds`, rounded, followed by " FPS"; empty when
// the FPS display is off or no time passed.
std::string fps_text(int64_t shown, double seconds, bool on);
