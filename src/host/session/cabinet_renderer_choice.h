// The 3D renderer choice of cabinets that run together: each starts its own
// GPU 3D under its own marker, with the start-up check of the single
// cabinet, and the Display page's items act on every cabinet at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "host/display/renderer_choice.h"

struct cabinet;

// The session's view of the choice: the switches and services it was
// started with, and where a failure is raised.
struct cabinet_choice_context {
  renderer_choice_switches switches;
  gpu3d_services services;
};

// False when the cabinet's start must not go on (already told); true with
// `crashed` set when this build crashed here last time, else with the
// marker written when a GPU start follows.
bool check_cabinet_gpu_start_marker(cabinet& cab, const cabinet_choice_context& context);
// The cabinet's GPU 3D started again for the 3D renderer setting `r`. False
// when the start failed and must be reported.
bool start_cabinet_gpu3d(cabinet& cab, int r, const cabinet_choice_context& context);
// The Display > 3D renderer value text of the first cabinet.
std::string cabinet_renderer_3d_value_text(const cabinet& first);

// The session record the 3D renderer change zeroes.
using cabinet_session_record = std::array<uint64_t, 5>;
// The Display page's two items for every cabinet of `cabinets` (the first
// one's values lead; none is null); a failure raises `error` and stops.
void change_cabinet_renderer_3d(std::span<cabinet* const> cabinets, int step, bool& error,
                                cabinet_session_record& record,
                                const cabinet_choice_context& context, const toast_function& toast);
void change_cabinet_graphics_driver(std::span<cabinet* const> cabinets, bool& error,
                                    const toast_function& toast);
