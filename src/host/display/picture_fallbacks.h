// What the single cabinet does when the GPU could not put a picture
// together: the render scale of that picture joins the scales whose
// pictures the CPU puts together for the rest of the run (another scale
// keeps its own decision), with one log line, the 3D notice (unless the 3D
// is set to the CPU) and a 12 s toast. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "host/pictures/picture_compare.h"

class karvex;
struct cabinet_run;

// Which picture the GPU failed on: an interpolated one, the arcade's own, or
// a replay's.
enum class failed_picture { interpolated, arcade, replay };

// After a failed composition at the board's current render scale (SDL's
// error says why): logged, the compositor's textures released, the scale
// drawn on the CPU from now on and the board told to draw whole pictures.
void gpu_composition_failed(cabinet_run& run, failed_picture kind);

// The notice's advice for a GPU fall-back at a render scale.
const char* gpu_fallback_advice(int render_scale);

// The toast "Drawing on the CPU: <reason>" for 12 s, and its log line; the
// reason is also kept as the 3D notice unless the 3D is set to the CPU.
void tell_cpu_fallback(cabinet_run& run, const char* reason, const char* advice);

// A GPU check that could not read the GPU's picture `number` back, or whose
// start-up check found a real difference for the third time: logged, told,
// and the pictures are put together on the CPU at every scale from now on
// (the periodic checks end with them).
void gpu_check_read_back_failed(cabinet_run& run, int64_t number);
void gpu_check_differed(cabinet_run& run, int64_t number, const picture_difference& difference,
                        int width, int height);

// The replay board's GPU 3D failed: logged, told, and the replay's 3D is
// drawn on the CPU for the rest of the run (`replay_gpu3d_on_cpu`, which the
// replay view heeds when it sets its board up again).
void replay_gpu3d_failed(cabinet_run& run, karvex& replay_board);
