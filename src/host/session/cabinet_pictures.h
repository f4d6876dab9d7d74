// Where a cabinet's pictures are put together: by its own compositor on its
// window's renderer, or on the CPU; the renderer textures over its GPU 3D's
// targets, which let the 3D reach the compositor without a read-back; and a
// picture prepared on either road. Main thread only.
#pragma once

#include <functional>

struct cabinet;
struct cabinet_view;
struct host_switches;
struct local_display;

// The cabinet's compositor tried on its display's renderer. A later cabinet
// of a shared window takes the window as it is; a cabinet with a window of
// its own whose renderer is ours on Vulkan and cannot compose gets SDL's
// usual renderer and tries again. False, told, only when no renderer is left.
bool choose_cabinet_compositor(cabinet& cab, local_display& display, const host_switches& switches);

// Before each GPU picture: the two textures over the GPU 3D's targets at the
// machine's picture size, made again when that size or the backend's
// targets changed. Nothing without a backend drawing into targets on the
// renderer's device. When the renderer cannot take them: one line, and the
// machine reads its 3D back from then on.
void create_cabinet_gpu3d_textures(cabinet& cab);
// The compositor's two 3D slots cleared and both textures destroyed.
void release_cabinet_textures(cabinet& cab);
// Everything the cabinet's compositor made on the renderer goes, and its
// pictures are drawn on the CPU from then on.
void release_cabinet_compositor(cabinet& cab);

// What became of a picture on the GPU's road.
enum class gpu_picture_result {
  none,      // the machine drew nothing: the view keeps its picture
  composed,  // the view shows the compositor's texture
  whole,     // the machine drew a whole picture on the CPU: upload it
  failed,    // composition failed (told): the cabinet draws on the CPU from now on
};
// The machine lent out while its picture is put together on the GPU:
// `lend` once the smoothed parts are made and nothing more of the picture
// reads the machine, `take_back` before anything reads it again.
struct machine_loan {
  std::function<void()> lend;
  std::function<void()> take_back;
};

// The machine's picture at `t` (smoothed when it smooths) prepared as parts
// and put together by the cabinet's compositor at the supersampled size,
// then scaled down to the shown one. With `loan`, the machine is lent out
// during the composition.
gpu_picture_result prepare_cabinet_gpu_picture(cabinet& cab, cabinet_view& view, double t,
                                               const machine_loan* loan = nullptr);
