/*
 * Ties each environment variable to its member of program_switches. A row gives the variable's
 * name, the kind that decides how its text is parsed, the default in words, a help sentence and a
 * function that stores the parsed value. read_switches walks the rows in order and calls the store
 * only after a successful parse. A store must read the field its kind fills: on for flags and 0 or
 * 1, integer for integers and masks, number, first and last for ranges, text for texts and paths.
 * The default in words is only told; the one that holds is the member's initialiser in
 * switch_record.h, so both change together.
 */
#include "base/switches/switch_table.h"

#include <array>

namespace {

using record = program_switches;
using value = switch_value;

// The store of a row: where the switch's value lands in the record.
constexpr std::array rows{
    // The folders and the platform.
    switch_row{"KX_DATA", switch_kind::path, "unset",
               "the data folder (settings, saves, imported sets)",
               [](record& r, const value& v) { r.host.data = v.text; }},
    switch_row{"KX_KEEP", switch_kind::path, "unset",
               "the folder imported ROM sets are kept in, when not the data folder",
               [](record& r, const value& v) { r.host.keep = v.text; }},
    switch_row{"KX_ROMS", switch_kind::path, "unset",
               "the ROM folder, when --roms does not name one",
               [](record& r, const value& v) { r.host.roms = v.text; }},
    switch_row{"XDG_DATA_HOME", switch_kind::path, "unset",
               "the platform's data folder, the data folder's parent",
               [](record& r, const value& v) { r.host.xdg_data_home = v.text; }},
    switch_row{"HOME", switch_kind::path, "unset",
               "the home folder: the data folder's last resort and the meaning of ~",
               [](record& r, const value& v) { r.host.home = v.text; }},
    switch_row{"USERPROFILE", switch_kind::path, "unset", "the meaning of ~ where HOME is not set",
               [](record& r, const value& v) { r.host.user_profile = v.text; }},
    switch_row{"PATH", switch_kind::path, "unset", "where the file picker looks for zenity",
               [](record& r, const value& v) { r.host.path = v.text; }},
    switch_row{"SteamDeck", switch_kind::flag, "unset",
               "starts fullscreen with the deck's picture shape, before settings.ini",
               [](record& r, const value& v) { r.host.steam_deck = v.on; }},
    switch_row{"KX_THREADS", switch_kind::integer, "from the processors",
               "threads that draw rows of a picture (1 to 64)",
               [](record& r, const value& v) { r.host.threads = v.integer; }},
    // The start and the window.
    switch_row{"KX_HIDDEN", switch_kind::flag, "unset",
               "no dialogs (every message a log line), a hidden window and no sound",
               [](record& r, const value& v) { r.host.hidden = v.on; }},
    switch_row{"KX_WINDOW", switch_kind::text, "unset",
               "the window's size at start, WIDTHxHEIGHT or WIDTH",
               [](record& r, const value& v) { r.host.window = v.text; }},
    switch_row{"KX_3D", switch_kind::text, "unset",
               "the 3D renderer over the setting: cpu, gpu, or any other text for the default",
               [](record& r, const value& v) { r.host.choice_3d = v.text; }},
    switch_row{"KX_CPU_2D", switch_kind::flag, "unset", "pictures drawn on the CPU",
               [](record& r, const value& v) { r.host.cpu_2d = v.on; }},
    switch_row{"KX_NO_GPU_RENDERER", switch_kind::flag, "unset",
               "the window drawn by SDL's usual renderer, not the GPU one",
               [](record& r, const value& v) { r.host.no_gpu_renderer = v.on; }},
    switch_row{"KX_SCRIPT", switch_kind::text, "unset",
               "a script drives the run: one cabinet, and no replayed inputs",
               [](record& r, const value& v) {
                 // One row fills two members here. parse_switch sets on for any text of this kind,
                 // so script_set tells that the variable is set at all, even to an empty text.
                 // KX_SCRIPT=run.txt gives true and "run.txt"; without the variable this function
                 // does not run, and the members stay false and without a value. A second row of
                 // the same name would also be stored, but find_switch would return only the
                 // first.
                 r.host.script_set = v.on;
                 // The member is an optional, so assigning even an empty text gives it a value,
                 // and code that reads it can tell a variable set to nothing from one not set. The
                 // plain string members, such as those of KX_PICK and PN_OUTFIT, cannot: there an
                 // empty text equals the default. Choose the member's type by whether that
                 // difference matters when adding a row.
                 r.host.script = v.text;
               }},
    switch_row{"SDL_GPU_DRIVER", switch_kind::text, "unset",
               "the GPU 3D's device driver: vulkan names a Vulkan device, any other value none",
               [](record& r, const value& v) { r.host.gpu_driver = v.text; }},
    switch_row{"SDL_RENDER_DRIVER", switch_kind::text, "unset",
               "SDL's renderer by name (SDL reads it); the 3D notices are then not shown",
               [](record& r, const value& v) { r.host.render_driver = v.text; }},
    switch_row{"KX_G3_OWN_DEVICE", switch_kind::flag, "unset",
               "the GPU 3D on a device of its own, never on the renderer's",
               [](record& r, const value& v) { r.host.gpu3d_own_device = v.on; }},
    switch_row{"KX_G3_NO_TARGET", switch_kind::flag, "unset",
               "the GPU 3D's pictures come back to the CPU, never straight into the renderer's "
               "textures",
               [](record& r, const value& v) { r.host.gpu3d_no_target = v.on; }},
    switch_row{"GPU3D_REPEAT", switch_kind::integer, "unset",
               "each GPU 3D frame's compute passes run this many times (at least once), for timing",
               [](record& r, const value& v) { r.host.gpu3d_repeat = v.integer; }},
    switch_row{"KX_GPU3D_CHECK", switch_kind::integer, "unset",
               "every n-th GPU 3D frame is compared with the CPU's without judging (0: none)",
               [](record& r, const value& v) { r.host.gpu3d_check = v.integer; }},
    // The GPU compositor.
    switch_row{"KX_GPU_MAX", switch_kind::integer, "unset",
               "the widest and tallest texture the GPU compositor uses, not the renderer's (0 or "
               "less: none)",
               [](record& r, const value& v) { r.host.gpu_max = v.integer; }},
    switch_row{"KX_CPU_EDGE", switch_kind::flag, "unset",
               "Low antialiasing's edges smoothed on the CPU, never by the compositor's GPU pass",
               [](record& r, const value& v) { r.host.cpu_edge = v.on; }},
    switch_row{"KX_TEST_FAIL_COMPOSE", switch_kind::flag, "unset",
               "a cabinet whose compositor is checked puts its pictures together on the CPU",
               [](record& r, const value& v) { r.host.test_fail_compose = v.on; }},
    switch_row{"KX_GPU_CHECK", switch_kind::integer, "unset",
               "every n-th picture put together on the GPU is checked against the CPU's (0: none)",
               [](record& r, const value& v) { r.host.gpu_check = v.integer; }},
    switch_row{"KX_GPU_CHECK_DUMP", switch_kind::path, "unset",
               "the folder where a differing GPU check writes both pictures",
               [](record& r, const value& v) { r.host.gpu_check_dump = v.text; }},
    switch_row{"KX_TEST_GPU_MARK", switch_kind::integer, "unset",
               "from the n-th picture on, the GPU compositor marks each picture it puts together "
               "with a band the CPU's lack, so that its checks differ (tests)",
               [](record& r, const value& v) { r.host.test_gpu_mark = v.integer; }},
    // The loop.
    switch_row{"KX_NO_GAME_THREAD", switch_kind::flag, "unset",
               "machine frames run on the loop's own thread",
               [](record& r, const value& v) { r.host.no_game_thread = v.on; }},
    switch_row{"KX_MULTIPLAYER_GAME_THREAD", switch_kind::flag, "unset",
               "the cabinet session's frames run on a thread of their own",
               [](record& r, const value& v) { r.host.multiplayer_game_thread = v.on; }},
    switch_row{"KX_ATTRACT_TRACE", switch_kind::flag, "unset",
               "the cabinet session logs each cabinet's game phase and ready word as they change",
               [](record& r, const value& v) { r.host.attract_trace = v.on; }},
    switch_row{"KX_INPUT_TRACE", switch_kind::flag, "unset",
               "the cabinet session logs every gamepad button pressed and released",
               [](record& r, const value& v) { r.host.input_trace = v.on; }},
    switch_row{"KX_NO_EVEN_PACE", switch_kind::flag, "unset",
               "frames shown as soon as they are ready, not evenly paced",
               [](record& r, const value& v) { r.host.no_even_pace = v.on; }},
    switch_row{"KX_NO_EARLY_FRAME", switch_kind::flag, "unset",
               "no machine frame run ahead of its presentation",
               [](record& r, const value& v) { r.host.no_early_frame = v.on; }},
    switch_row{"KX_PERF", switch_kind::flag, "unset", "frame timings logged every 120 passes",
               [](record& r, const value& v) { r.host.perf = v.on; }},
    // The loop's test hooks.
    switch_row{"KX_TEST_LOAD", switch_kind::text, "unset",
               "MS:SECONDS: busy work of MS per frame for the first SECONDS",
               [](record& r, const value& v) { r.host.test_load = v.text; }},
    switch_row{
        "KX_QUIT_AFTER", switch_kind::integer, "0",
        "ends the run after this many passes and writes build/host_window.png in the data folder",
        [](record& r, const value& v) { r.host.quit_after = v.integer; }},
    switch_row{"KX_SAVE", switch_kind::flag, "unset",
               "a KX_QUIT_AFTER run saves as at a normal quit",
               [](record& r, const value& v) { r.host.save = v.on; }},
    switch_row{"KX_SHOT_AT", switch_kind::integer, "0",
               "writes build/host_window_at.png in the data folder at this pass",
               [](record& r, const value& v) { r.host.shot_at = v.integer; }},
    switch_row{"KX_STEP_HZ", switch_kind::number, "0",
               "a fixed rate of machine frames per second, whatever the clock",
               [](record& r, const value& v) { r.host.step_hz = v.number; }},
    switch_row{"KX_HZ", switch_kind::number, "120", "the loop's passes per second in a hidden run",
               [](record& r, const value& v) { r.host.hidden_hz = v.number; }},
    switch_row{"KX_MENU_KEYS", switch_kind::text, "unset",
               "comma-separated keys the menu sees pressed, one per pass",
               [](record& r, const value& v) { r.host.menu_keys = v.text; }},
    switch_row{"KX_EVENTS_AT", switch_kind::text, "unset",
               "PASS:EVENT items, comma-separated: events injected at those passes",
               [](record& r, const value& v) { r.host.events_at = v.text; }},
    switch_row{"KX_EVENTS_MS", switch_kind::text, "unset",
               "MS:EVENT items, comma-separated: events injected at those milliseconds of the "
               "cabinet session",
               [](record& r, const value& v) { r.host.events_ms = v.text; }},
    // Recordings and test tools.
    switch_row{"KX_CAPTURE", switch_kind::path, "unset",
               "the folder where a test script's span of frames is written as pictures",
               [](record& r, const value& v) { r.host.capture = v.text; }},
    switch_row{"KX_TRACE", switch_kind::path, "unset", "a file of one timing row per pass",
               [](record& r, const value& v) { r.host.trace = v.text; }},
    switch_row{
        "KX_RECORD", switch_kind::path, "unset",
        "the folder a video (video.mp4, through ffmpeg) and the sound (sound.wav) are recorded to",
        [](record& r, const value& v) { r.host.record = v.text; }},
    switch_row{"KX_RECORD_FROM", switch_kind::text, "unset",
               "the first machine frame recorded (unset: 0)",
               [](record& r, const value& v) { r.host.record_from = v.text; }},
    switch_row{"KX_RECORD_TO", switch_kind::text, "unset",
               "the last machine frame recorded, the run ending after it (unset: no end)",
               [](record& r, const value& v) { r.host.record_to = v.text; }},
    switch_row{"KX_RECORD_HZ", switch_kind::text, "unset",
               "the recorded video's frames per second, 1 to 240 (unset: 60)",
               [](record& r, const value& v) { r.host.record_hz = v.text; }},
    switch_row{"KX_TEST_FREECAM_PATH", switch_kind::path, "unset",
               "a file of timed free-camera keys and commands the camera follows",
               [](record& r, const value& v) { r.host.freecam_path = v.text; }},
    switch_row{"KX_REPLAY_PLAY", switch_kind::flag, "unset",
               "play goes on at once after an input replay's hand-off, instead of pausing",
               [](record& r, const value& v) { r.host.replay_play = v.on; }},
    // The LAN.
    switch_row{"KX_LAN_BROADCAST", switch_kind::text, "unset",
               "a 127.x.x.x address that room announces are broadcast to instead of every computer",
               [](record& r, const value& v) { r.host.lan_broadcast = v.text; }},
    // The board.
    switch_row{"KX_XGU_SIM", switch_kind::flag, "unset",
               "the coprocessor's high-level stand-in even when its program is there",
               [](record& r, const value& v) { r.machine.board.xgu_sim = v.on; }},
    switch_row{"KX_IO_STANDIN", switch_kind::flag, "unset",
               "the built-in stand-in for the I/O board instead of its emulation",
               [](record& r, const value& v) { r.machine.board.io_standin = v.on; }},
    switch_row{"KX_NO_POLYS", switch_kind::flag, "unset", "pictures without the 3D",
               [](record& r, const value& v) { r.machine.board.no_polys = v.on; }},
    switch_row{"KX_LOG_SCROLL", switch_kind::flag, "unset",
               "logs the tilemap scroll words of every picture",
               [](record& r, const value& v) { r.machine.board.log_scroll = v.on; }},
    switch_row{"KX_LOG_WIDE", switch_kind::flag, "unset",
               "logs each change between wide and 4:3 frames",
               [](record& r, const value& v) { r.machine.board.log_wide = v.on; }},
    switch_row{"KX_LOG_BACKDROP", switch_kind::flag, "unset",
               "logs the backdrop hash of every frame where it changes",
               [](record& r, const value& v) { r.machine.board.log_backdrop = v.on; }},
    switch_row{"KX_DBG_SKY", switch_kind::flag, "unset", "logs each sky scaling job as it starts",
               [](record& r, const value& v) { r.machine.board.dbg_sky = v.on; }},
    switch_row{"KX_FIXED_RASTER", switch_kind::flag, "unset",
               "the 3D rasterised at the board's size at every scale",
               [](record& r, const value& v) { r.machine.board.fixed_raster = v.on; }},
    switch_row{"KX_NO_LAYER_OVERLAP", switch_kind::flag, "unset",
               "the layers under the 3D drawn inline, never on the side job beside the 3D walk",
               [](record& r, const value& v) { r.machine.board.no_layer_overlap = v.on; }},
    switch_row{"KX_WATCHW", switch_kind::hex_range, "unset",
               "FIRST or FIRST-LAST (hexadecimal): logs the board's writes to those words",
               [](record& r, const value& v) {
                 // The range includes both ends and counts in hexadecimal with or without 0x:
                 // KX_WATCHW=100-10F stores 0x100 and 0x10F, sixteen words, and KX_WATCHW=100
                 // stores 0x100 twice, one word. The parser does not order the ends, so 10F-100 is
                 // stored as written and, by the record's rule that first above last watches
                 // nothing, is an empty range.
                 r.machine.board.watch_first = v.first;
                 // Both ends have to be stored together. The defaults are first 1 and last 0, an
                 // empty range; with first alone replaced by 0x100, last would still be 0 and the
                 // range would stay empty.
                 r.machine.board.watch_last = v.last;
               }},
    // The chips.
    switch_row{"V60_LOG", switch_kind::flag, "unset", "logs the V60's unhandled cases",
               [](record& r, const value& v) { r.machine.chips.v60_log = v.on; }},
    switch_row{"MB86233_LOG", switch_kind::flag, "unset",
               "logs the coprocessor's unimplemented cases",
               [](record& r, const value& v) { r.machine.chips.mb86233_log = v.on; }},
    switch_row{"KX_NO_NATIVE_OPS", switch_kind::flag, "unset",
               "recompiled code calls the interpreter's handler for every instruction",
               [](record& r, const value& v) { r.machine.chips.no_native_ops = v.on; }},
    switch_row{"REC_LOG_LEAVE", switch_kind::flag, "unset",
               "logs each jump out of a recompiled function, once per target",
               [](record& r, const value& v) { r.machine.chips.rec_log_leave = v.on; }},
    switch_row{"REC_VERBOSE", switch_kind::flag, "unset",
               "logs each function the recompiler leaves to the interpreter",
               [](record& r, const value& v) { r.machine.chips.rec_verbose = v.on; }},
    switch_row{"REC_RUNTIME_ENTRIES", switch_kind::path, "unset",
               "the file missed function entries are noted in, instead of the game's own",
               [](record& r, const value& v) { r.machine.chips.rec_entries_file = v.text; }},
    // The renderers.
    switch_row{"KX_RT_SHADOWS", switch_kind::exactly_one, "0",
               "1: ray-traced shadows where the game allows them",
               [](record& r, const value& v) { r.machine.video.rt_shadows = v.on; }},
    switch_row{"KX_RT_REFLECTIONS", switch_kind::exactly_one, "0",
               "1: ray-traced reflections where the game allows them",
               [](record& r, const value& v) { r.machine.video.rt_reflections = v.on; }},
    switch_row{"KX_SERIAL_POLYS", switch_kind::flag, "unset", "polygons rasterised on one thread",
               [](record& r, const value& v) { r.machine.video.serial_polys = v.on; }},
    switch_row{"KX_NO_SHADOW_DEPTH", switch_kind::flag, "unset",
               "no shadow depth test in the scaled 3D",
               [](record& r, const value& v) { r.machine.video.no_shadow_depth = v.on; }},
    switch_row{"KX_LIST_AS_SELECTED", switch_kind::flag, "unset",
               "draws the display list the board selects even when it is stale",
               [](record& r, const value& v) { r.machine.video.list_as_selected = v.on; }},
    switch_row{"KX_LOG_SMOOTH", switch_kind::flag, "unset",
               "logs the slot pairing, jumps and cuts of smoothed pictures",
               [](record& r, const value& v) { r.machine.video.log_smooth = v.on; }},
    switch_row{"KX_NO_TURN_BLEND", switch_kind::flag, "unset",
               "blends turning objects entry by entry, without the turn blend",
               [](record& r, const value& v) { r.machine.video.no_turn_blend = v.on; }},
    switch_row{
        "KX_LOG_REPLAY_SCENES", switch_kind::text, "unset",
        "logs the memory of replay-scene captures: \"all\" every one, else two in 300 frames",
        [](record& r, const value& v) { r.machine.video.log_replay_scenes = v.text; }},
    switch_row{"KX_LOG_VIEWPORT", switch_kind::flag, "unset", "logs each distinct 3D window once",
               [](record& r, const value& v) { r.machine.video.log_viewport = v.on; }},
    switch_row{"KX_PICK", switch_kind::text, "unset",
               "X,Y,FRAME: logs the polygons drawn at that pixel in that frame",
               [](record& r, const value& v) { r.machine.video.pick = v.text; }},
    switch_row{"KX_TILE_SKIP", switch_kind::hex_mask, "0",
               "a hexadecimal mask of the tile layers that are not drawn",
               [](record& r, const value& v) {
                 // A mask travels in the value's long integer field, which it shares with the
                 // integer kind, and is brought back to 32 bits here. The parser has already
                 // refused anything above FFFFFFFF, so the cast loses nothing; where long has 32
                 // bits, a mask with its top bit set is negative on the way and the cast restores
                 // it. KX_TILE_SKIP=5 stores 5, bits 0 and 2; KX_TILE_SKIP=10 stores 16, bit 4,
                 // since the digits are hexadecimal even without 0x.
                 r.machine.video.tile_skip = static_cast<uint32_t>(v.integer);
               }},
    switch_row{"KX_RT_GPU", switch_kind::exactly_one, "0",
               "1: the GPU also traces rays that only KX_RT_SHADOWS or KX_RT_REFLECTIONS asked for",
               [](record& r, const value& v) { r.machine.video.rt_gpu = v.on; }},
    switch_row{"KX_LOG_GPU3D", switch_kind::flag, "unset",
               "logs each GPU 3D vertex out of range that sends a frame to the CPU",
               [](record& r, const value& v) { r.machine.video.log_gpu3d = v.on; }},
    switch_row{"KX_G3_NO_VERIFY", switch_kind::flag, "unset",
               "no GPU 3D picture is judged against the CPU's",
               [](record& r, const value& v) { r.machine.video.gpu3d_no_verify = v.on; }},
    switch_row{"KX_GPU3D_TEST_DIFF", switch_kind::integer, "unset",
               "pixels the GPU 3D checks pretend differ (-1: every pixel), to try the limits",
               [](record& r, const value& v) { r.machine.video.gpu3d_test_diff = v.integer; }},
    switch_row{"GPU3D_VALIDATE", switch_kind::flag, "unset",
               "the GPU 3D's device runs under the validation layer, its errors counted and logged",
               [](record& r, const value& v) { r.machine.video.gpu3d_validate = v.on; }},
    // The sound board.
    switch_row{"KX_NO_SOUND_IDLE_SKIP", switch_kind::flag, "unset",
               "the sound CPU runs through its idle loops instead of skipping them",
               [](record& r, const value& v) { r.machine.sound.no_idle_skip = v.on; }},
    // The game modules.
    switch_row{"PN_SEED", switch_kind::text, "unset",
               "the fighting game's first random seed, a decimal number (0 or no number: from "
               "the clock)",
               [](record& r, const value& v) { r.machine.games.pn_seed = v.text; }},
    switch_row{"PN_LEAN", switch_kind::text, "unset",
               "the fighting game's leans by cast record, a list of hexkey:degrees entries "
               "separated by commas",
               [](record& r, const value& v) { r.machine.games.pn_lean = v.text; }},
    switch_row{"PN_FORCE_HEAD", switch_kind::text, "unset",
               "every made fighter's head block address in hexadecimal, or the boss's lower-case "
               "name for the boss's head",
               [](record& r, const value& v) { r.machine.games.pn_force_head = v.text; }},
    switch_row{"PN_RANDOM_FUNNY", switch_kind::flag, "unset",
               "every made fighter of the fighting game in funny mode",
               [](record& r, const value& v) { r.machine.games.pn_random_funny = v.on; }},
    switch_row{"PN_SHORT_NAMES", switch_kind::flag, "unset",
               "made fighters' names cut from their sources' letters, not joined from syllables",
               [](record& r, const value& v) { r.machine.games.pn_short_names = v.on; }},
    switch_row{"PN_ANY_LOOK", switch_kind::flag, "unset",
               "the book of made names keeps fighters that look like one of their sources",
               [](record& r, const value& v) { r.machine.games.pn_any_look = v.on; }},
    switch_row{"PN_TOKKA_SLOT_SHRINK", switch_kind::flag, "unset",
               "the fighting game's slot code switch leaves its second code site alone",
               [](record& r, const value& v) { r.machine.games.pn_tokka_slot_shrink = v.on; }},
    switch_row{"PN_STANCE_PN", switch_kind::flag, "unset",
               "the fighting game keeps its own stance code and move tables after a reset",
               [](record& r, const value& v) { r.machine.games.pn_stance_pn = v.on; }},
    switch_row{"PN_CASTLOG", switch_kind::flag, "unset",
               "logs the fighting game's cast records as the remix finds them",
               [](record& r, const value& v) { r.machine.games.pn_castlog = v.on; }},
    switch_row{"PN_PARTLOG", switch_kind::flag, "unset",
               "logs the model parts of the cast records and of each made fighter",
               [](record& r, const value& v) { r.machine.games.pn_partlog = v.on; }},
    switch_row{"PN_LOOKLOG", switch_kind::flag, "unset", "logs the look of each made fighter",
               [](record& r, const value& v) { r.machine.games.pn_looklog = v.on; }},
    switch_row{"PN_RANDLOG", switch_kind::flag, "unset",
               "logs each made fighter, the names it was given and the players' picks",
               [](record& r, const value& v) { r.machine.games.pn_randlog = v.on; }},
    switch_row{"PN_HOLDLOG", switch_kind::flag, "unset",
               "logs each move table held back in the frames after a reset",
               [](record& r, const value& v) { r.machine.games.pn_holdlog = v.on; }},
    switch_row{"PN_BUILD_DELAY", switch_kind::integer, "unset",
               "frames added before a made fighter's models are built up in a fight",
               [](record& r, const value& v) { r.machine.games.pn_build_delay = v.integer; }},
    switch_row{"PN_NO_BUILD", switch_kind::flag, "unset",
               "made fighters appear in a fight at once, without their models built up",
               [](record& r, const value& v) { r.machine.games.pn_no_build = v.on; }},
    switch_row{"PN_LEAN_BY_MOVE", switch_kind::flag, "unset",
               "with the move remix, a made fighter's head leans by the move being played",
               [](record& r, const value& v) { r.machine.games.pn_lean_by_move = v.on; }},
    switch_row{"PN_STRANDLOG", switch_kind::flag, "unset",
               "logs the fighting game's strands at every frame end",
               [](record& r, const value& v) { r.machine.games.pn_strandlog = v.on; }},
    switch_row{"PN_NO_NECK_FIT", switch_kind::flag, "unset",
               "made fighters' heads are not moved onto their torsos",
               [](record& r, const value& v) { r.machine.games.pn_no_neck_fit = v.on; }},
    switch_row{"PN_NECKLOG", switch_kind::flag, "unset",
               "logs each neck gap of a made fighter at a display-list walk's start",
               [](record& r, const value& v) { r.machine.games.pn_necklog = v.on; }},
    switch_row{"PN_HEADLOG", switch_kind::flag, "unset",
               "logs the torso and head matrices of each made fighter's head",
               [](record& r, const value& v) { r.machine.games.pn_headlog = v.on; }},
    switch_row{"PN_WIREFRAME", switch_kind::hex_mask, "unset",
               "the fighters' quads drawn as outlines in this colour (hexadecimal 0xRRGGBB)",
               [](record& r, const value& v) {
                 // The colour uses the mask kind because that is the one that reads a single
                 // hexadecimal word: PN_WIREFRAME=0xFF8000 and PN_WIREFRAME=FF8000 both store
                 // 16744448. The member is an optional, so 0, black, still differs from a variable
                 // that is not set. The parser limits the text to 32 bits, not to the 24 of a
                 // colour, so a text of eight digits keeps its top byte in the member.
                 r.machine.games.pn_wireframe = static_cast<uint32_t>(v.integer);
               }},
    switch_row{"PN_FIGHTERS_ONLY", switch_kind::flag, "unset",
               "the fighting game draws only its fighters (nothing at all with PN_STAGE_ONLY)",
               [](record& r, const value& v) { r.machine.games.pn_fighters_only = v.on; }},
    switch_row{"PN_STAGE_ONLY", switch_kind::flag, "unset",
               "the fighting game draws only its stage, no fighters",
               [](record& r, const value& v) { r.machine.games.pn_stage_only = v.on; }},
    switch_row{
        "PN_OUTFIT", switch_kind::text, "unset",
        "\"off\" takes the made fighters' outfit colours away; a number is every outfit's hue",
        [](record& r, const value& v) { r.machine.games.pn_outfit = v.text; }},
    switch_row{"PN_OUTFIT_THEME", switch_kind::integer, "unset",
               "the outfit theme (0-7) of every made fighter",
               [](record& r, const value& v) { r.machine.games.pn_outfit_theme = v.integer; }},
    switch_row{"PN_SKIN_MATCH", switch_kind::text, "unset",
               "\"off\": made fighters' body skin is not matched to their head's",
               [](record& r, const value& v) { r.machine.games.pn_skin_match = v.text; }},
    switch_row{"PN_DUMP_FIGHTER", switch_kind::text, "unset",
               "frame[:file]: at that frame the first player's models as JSON lines (else to "
               "standard error)",
               [](record& r, const value& v) { r.machine.games.pn_dump_fighter = v.text; }},
};

}  // namespace

// The span points at the constant array above, which is built at compile time and lives as long as
// the program. It can therefore be used before main, and callers may keep the span or pointers to
// its rows. Rows come in the order they are written, which is also the order in which
// read_switches stores values and gives its warnings.
std::span<const switch_row> switch_table() {
  // The array's length is deduced from its rows, so a new row needs no count changed, here or
  // above. The span takes that length and copies nothing.
  return rows;
}

// Gives a pointer into the table, valid for the whole run and not to be freed, or null for an
// unknown name. The comparison is exact and minds the case, as environment names do on Linux:
// "SteamDeck" is found, "STEAMDECK" is not.
const switch_row* find_switch(std::string_view name) {
  // A plain scan from the top asks for no sorting, which leaves the rows free to be grouped by
  // subject. If two rows had the same name, the first would be returned.
  for (const switch_row& row : rows)
    if (row.name == name) return &row;
  // Callers must test for null before using the row; an empty name ends here too, as no row has
  // one.
  return nullptr;
}

// These words complete the warning of read_switches, after "is no", so they are written without an
// article and in the singular. They are string literals, so the view stays valid after the return.
// A new kind needs a name here as well as a case in parse_switch, where a kind without a case is
// refused whatever its text.
std::string_view switch_kind_name(switch_kind kind) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // kind that has no name yet.
  switch (kind) {
    // A flag cannot fail to parse: being set is what turns it on, so KX_PERF=0 switches the
    // timings on just as KX_PERF=1 does. read_switches therefore has no warning to give with this
    // name.
    case switch_kind::flag:
      return "flag";
    // For switches whose text decides, unlike a flag: KX_RT_GPU=0 is off and KX_RT_GPU=1 is on. An
    // empty text counts as 0, and a text such as "true" keeps the default and gives the warning.
    case switch_kind::exactly_one:
      return "0 or 1";
    // Decimal, with a sign allowed, as KX_GPU3D_TEST_DIFF=-1 needs. The kind checks only that the
    // text is a whole number that fits a long. A range named in a row's help text is not checked
    // on the way to the record: PN_OUTFIT_THEME=9 is stored as 9, and the code that uses a member
    // has to deal with such values.
    case switch_kind::integer:
      return "integer";
    // A floating-point value that must take up the whole text: KX_HZ=59.94 is stored, while
    // KX_HZ=60fps stops at the f and leaves the default of 120.
    case switch_kind::number:
      return "number";
    // Also the name a bad PN_WIREFRAME colour is reported under, since that row shares the kind. A
    // text such as "#FF8000" is refused because its first character is no hexadecimal digit.
    case switch_kind::hex_mask:
      return "hexadecimal mask";
    // Covers one word as well as two joined by a dash. When the second word is bad, as in
    // "100-xyz", the whole text is refused and the first word is not stored either, so the default
    // range stays whole.
    case switch_kind::hex_range:
      return "hexadecimal range";
    // Text is accepted as it stands, so a row of this kind leaves any form of its own, such as
    // WIDTHxHEIGHT or PASS:EVENT, to the code that uses the member. A mistake in that form gives
    // no warning while the switches are read.
    case switch_kind::text:
      return "text";
    // Parsed just as text is: the path is neither looked up on the disk nor has a leading ~
    // replaced before it is stored. The separate kind tells a reader of the table that the value
    // names a file or folder, or, for PATH, a list of them.
    case switch_kind::path:
      return "path";
  }
  // Reached only by a value that is none of the kinds above, such as a number cast to the type.
  // Running off the end of a function that returns a value is undefined, so something has to be
  // returned here.
  return "?";
}
