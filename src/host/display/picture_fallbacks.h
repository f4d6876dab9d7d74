// What the single cabinet does when the GPU could not put a picture
// together: the render scale of that picture joins the scales whose
// pictures the CPU puts together for the rest of the run (another scale
// keeps its own decision), with one log line, the 3D notice (unless the 3D
// is set to the CPU) and a 12 s toast. Main thread only.
#pragma once

#include <string>

struct cabinet_run;

// Which picture the GPU failed on: an interpolated one, or the arcade's own.
enum class failed_picture { interpolated, arcade };

// After a failed composition at the board's current render scale (SDL's
// error says why): logged, the compositor's textures released, the scale
// drawn on the CPU from now on and the board told to draw whole pictures.
void gpu_composition_failed(cabinet_run& run, failed_picture kind);

// The notice's advice for a GPU fall-back at a render scale.
const char* gpu_fallback_advice(int render_scale);

// The toast "Drawing on the CPU: <reason>" for 12 s, and its log line; the
// reason is also kept as the 3D notice unless the 3D is set to the CPU.
void tell_cpu_fallback(cabinet_run& run, const char* reason, const char* advice);
