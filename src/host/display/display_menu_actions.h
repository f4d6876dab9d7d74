// The single cabinet's Display page items for who draws the 3D: their value
// texts and change callbacks, as the page takes them. A change callback gets
// the step, +1 or -1 (left or right).
#pragma once

#include <string>

struct cabinet_run;

namespace display_menu_actions {

// Display > 3D renderer.
std::string renderer_3d_text(const cabinet_run& run);
// Steps the setting; with a backend the choice is made again now, a
// standing picture is drawn again (`stopped`) and the render state logged.
void change_renderer_3d(cabinet_run& run, int step, bool stopped);
// Display > Graphics driver: from the next start.
std::string graphics_driver_text(const cabinet_run& run);
void change_graphics_driver(cabinet_run& run, int step);

}  // namespace display_menu_actions
