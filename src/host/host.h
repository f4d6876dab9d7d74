// The host: the program around the machine, one folder per library, each
// using only the folders listed before it.
//
// files/ (kx_host_files)
//   atomic_file.h        atomic_write_file and replace_file: writes through path.tmp
//   bg_saver.h           background writes, newest content per path, failed ones again
//
// pictures/ (kx_host_pictures)
//   png_writer.h         encode_png and write_png
//   picture_compare.h    compare_pictures, the measure of the GPU check
//   picture_downscale.h  the box downscale of a supersampled picture
//
// pacing/ (kx_host_pacing)
//   loop_clock.h         the loop's clock: frames due, catch-up, stalls, snapping
//   playback_keepalive.h when a stalled playback device is reopened
//
// sound/ (kx_host_sound)
//   sound_output.h       the queued sound on the default playback device
//
// controls/ (kx_host_controls, kx_host_live_inputs)
//   the players' bindings, the names they are written by, the live mapping of
//   keys and pads to the input frame, and the one writer of the board's inputs
//
// settings/ (kx_host_settings)
//   settings_lines.h     the settings file's "key = value" lines
//   host_settings.h      the settings record, read and written whole (the players'
//                        bindings through controls/)
//   build_info.h         this program's build string
//
// menu/ (kx_host_menu_markup, kx_host_menu)
//   the in-game menu and its overlay (menu.h is its map)
//
// start/ (kx_host_start)
//   game_host_instance.h the program's game host, registered by the game module
//   start_options.h      the command line and its refusals
//   start_folders.h      the development, data, keep, ROM and assets folders
//   start_log.h          log.txt (the previous one kept) and its first lines
//   start_messages.h     show_message and show_start_error
//   rom_import.h         the ROM sets brought into the data folder once
//   file_picker.h        the file dialog and information boxes (zenity, else SDL's)
//   dialog_process.h     a dialog run as a process apart, ended by a quit request
//   message_box.h        SDL's message box in a process of its own
//
// saves/ (kx_host_saves)
//   saves.h              NVRAM, EEPROM and the game's own save data
//
// display/ (kx_host_display)
//   single_cabinet.h     the single-cabinet run's record: window, renderer, picture
//                        texture, sound and menu
//   fullscreen.h         the borderless fullscreen and the display log
//   display_settings.h   picture shapes, render scale, the picture texture, titles
//   screenshots.h        F12's pictures in the data folder
//   gpu_start_marker.h   the file that guards a GPU start, and its bounded reading
//   renderer_choice.h    who draws the 3D: the GPU start, its check, the watch, the texts
//   solo_display_actions.h  the single cabinet's Display pages bound to its run
//
// session/ (kx_host_session)
//   cabinet.h            one cabinet of a session of several
//   cabinet_renderer_choice.h  the cabinets' 3D renderer choice and Display items
//
// recordings/ (kx_host_recordings)
//   input_recorder.h     the player's inputs to a KXINPUT file, and its writer
//   media_recorder.h     video through an ffmpeg child process and the WAV file
//
// test_driver/ (kx_host_test_driver)
//   test_driver.h        what the test switches make a run do beside normal play,
//                        made only when one is set; test_input.h the keys and
//                        timed events they read; test_script.h KX_SCRIPT's
//                        script; free_camera_path.h the free camera's timed path
//   trace_file.h         KX_TRACE's file (or KX_PERF's rows on the log's stream);
//                        pass_trace.h the row of a pass and the long passes
//
// lan/ (kx_host_lan)
//   the LAN: UDP packets and sockets, sessions and rooms, input windows
//   (lan.h is its map)
//
// loop/ (kx_host_loop)
//   window_start.cpp     the run's start: window, renderer, sound and menu
//   cabinet_loop.h       the main loop's state; single_cabinet_loop.cpp its passes,
//                        loop_events.cpp its events and hot-key actions
//   hot_keys.h, pad_menu_buttons.h, free_camera_flight.h, replay_keys.h,
//   machine_reset.h
//   run_tools.h          the recordings and test tools as the loop meets them
//
// program/ (kx_host_program; the program brumvale is main.cpp over it)
//   program_start.h      SDL_main: the start-up sequence
#pragma once
