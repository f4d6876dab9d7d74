// The host application's building blocks, one concern a header:
//
// Threads (library kx_host_app)
//   row_pool.h        the process-wide pool for row-parallel work; parallel_jobs
//   side_job.h        one background job at a time on a thread of its own
//   game_thread.h     the thread that runs one posted machine frame at a time
//
// Files (kx_host_files)
//   atomic_file.h     atomic_write_file and replace_file: writes through path.tmp
//   bg_saver.h        background writes, newest content per path, failed ones again
//
// Pictures (kx_host_pictures)
//   png_writer.h      encode_png and write_png
//   picture_compare.h compare_pictures, the measure of the GPU check
//
// Settings (kx_host_settings)
//   settings_lines.h  the settings file's "key = value" lines
//   host_settings.h   the settings record, read and written whole (the players'
//                     bindings through host/controls)
//   build_info.h      this program's build string
//
// game_context.h      what a front end hands to the game host
//
// The program's start (kx_host_start; the program brumvale is main.cpp over it)
//   program_start.h      SDL_main: the start-up sequence
//   game_host_instance.h the program's game host, registered by the game module
//   start_options.h      the command line and its refusals
//   start_folders.h      the development, data, keep, ROM and assets folders
//   start_log.h          log.txt (the previous one kept) and its first lines
//   start_messages.h     show_message and show_start_error
//   rom_import.h         the ROM sets brought into the data folder once
//   file_picker.h        the file dialog (zenity)
//   saves.h              NVRAM, EEPROM and the game's own save data
//   single_cabinet.h     the window, the sound and the menu at the start
//                        (window_start.cpp) and the main loop with its frames,
//                        picture, saves and shutdown (single_cabinet_loop.cpp)
//   fullscreen.h         the borderless fullscreen and the display log
//   sound_output.h       the queued sound on the default playback device
//
// Pacing (kx_host_pacing)
//   loop_clock.h         the loop's clock: frames due, catch-up, stalls, snapping
//   playback_keepalive.h when a stalled playback device is reopened
#pragma once
