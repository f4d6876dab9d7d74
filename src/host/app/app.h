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
#pragma once
