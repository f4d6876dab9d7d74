// The smoothed picture's road to the GPU compositor: the picture prepared as
// parts, and the two textures of the renderer over the GPU 3D's render
// targets, which let the compositor take the 3D straight from the GPU. They
// exist only where the backend draws on the renderer's own device and may
// draw into its targets; elsewhere the 3D comes back to the CPU and reaches
// the compositor as the picture's 3D slot. Main thread only.
#pragma once

#include <functional>

struct cabinet_run;

// The textures made sure of, then the board's smoothed picture at `t`
// prepared as parts into the run's collector: 0 nothing was drawn, 1 the
// parts are ready for the compositor, 2 the board drew a whole picture on
// the CPU instead. A picture the GPU check compares takes its 3D by
// read-back, so that the CPU puts the same parts together. `machine_free`
// (may be empty) runs once the preparation reads the machine no more, before
// the parts are put together: the loop's early frame starts there.
int render_parts_frame(cabinet_run& run, double t, bool redraw,
                       const std::function<void()>& machine_free = {});

// The two textures over the backend's targets at the board's frame size,
// made again when that size or the backend's targets changed. Nothing to do
// without a backend, with the board's GPU 3D off, or where the backend's
// targets cannot be the renderer's textures. When the renderer cannot take
// them: one line, and the board's GPU 3D is off for the rest of the run.
void ensure_gpu3d_textures(cabinet_run& run);
// The compositor's two GPU 3D slots cleared and the textures destroyed.
void release_gpu3d_textures(cabinet_run& run);

// The machine is the main thread's again: an early frame in flight has run
// (the loop still finishes it after the present, as any posted frame).
void wait_for_frame_in_flight(cabinet_run& run);
