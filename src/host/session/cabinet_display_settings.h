// The display and sound settings of the session's cabinets as the menu and
// the hot keys change them: every board's render scale, smoothing and
// background filter, every cabinet's sound gains, and the picture shape that
// all cabinets share. The Live Monitor follows player 1's picture settings.
#pragma once

#include <functional>
#include <memory>
#include <span>

struct cabinet;

// One cabinet's board settings and sound gains from its settings.
void apply_cabinet_board_settings(cabinet& cab, int slot);

// Every cabinet's settings applied again and marked for saving; then
// `restart_sound` (the audio keep-alive started again and the queued sound
// dropped), when given.
void apply_cabinet_display_settings(std::span<const std::unique_ptr<cabinet>> slots, int players,
                                    const std::function<void()>& restart_sound);

// Every cabinet at picture shape `shape` (0..5), each game told its ratio,
// then the settings applied again. True when a game shapes the picture
// itself.
bool set_cabinet_picture_shape(std::span<const std::unique_ptr<cabinet>> slots, int players,
                               int shape, const std::function<void()>& restart_sound);
