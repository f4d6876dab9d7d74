/*
 * Turns the command line into one decision: go on with these options, hand over to the cabinet
 * session runner, or end with a message and an exit code. The arguments are read from left to
 * right over the defaults, and the first bad one ends the reading. Only when all have been read
 * are their combinations checked, so the order of the options does not matter there. Both stages
 * write into the same decision record, and questions about folders, files and recordings go
 * through the functions in the facts, so the code here opens nothing itself.
 */
#include "host/start/start_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// The value of a whole decimal number (the conversion took every character and
// at least one digit), saturated to 32 bits; nothing otherwise.
std::optional<int32_t> whole_number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  // "12x" stops at the x and is refused, while leading blanks or a sign are accepted as strtoll
  // takes them.
  if (end == begin || *end != '\0') return std::nullopt;
  bool digit = false;
  for (const char* p = begin; p < end; ++p) digit = digit || (*p >= '0' && *p <= '9');
  if (!digit) return std::nullopt;
  // strtoll itself stops at the 64-bit limits, so a number of any length arrives here as a large
  // value and becomes INT32_MAX, which the callers' range checks then judge.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The leading decimal integer of the text, 0 when there is none (saturated).
int32_t leading_number(const std::string& text) {
  errno = 0;
  // "3x" gives 3 and "abc" gives 0, which for the scale is the same as not given.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool starts_with(const std::string& text, std::string_view prefix) {
  // compare looks at no more than the text has, so a text shorter than the prefix is simply
  // unequal.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Changes the caller's decision and returns a copy of it, so that a check can refuse and leave in
// one statement. The options read so far stay in the record.
start_decision refuse(start_decision& decision, std::string message, int code = 2) {
  decision.exit_code = code;
  decision.message = std::move(message);
  return decision;
}

// The combinations, in the order they are checked; the first failure ends the run.
start_decision check_combinations(start_decision& decision, const start_facts& facts) {
  start_options& o = decision.options;
  const bool two_cabinet_mode = o.two_cabinets;

  // The preview becomes an ordinary replay by filling in the recording's path. This has to come
  // after the test that no replay was asked for, and before the checks below, which then treat
  // both alike.
  if (o.preview_credits) {
    if (facts.game_id != "zph" || !o.replay_inputs.empty() || !o.record_inputs.empty() ||
        o.replay_until > 0)
      return refuse(decision,
                    "--preview-credits requires ZPH without input replay or recording options");
    o.replay_inputs = facts.credits_recording;
  }
  if (!o.recompiler_map.empty() && (o.interpreter_only || two_cabinet_mode || o.link_player != 0))
    return refuse(decision,
                  "--recompiler-map requires single-cabinet native execution without --interp");
  if (o.split_layout_given && !two_cabinet_mode)
    return refuse(decision, "--split-layout needs --split-screen");

  // Each of these needs the single-cabinet loop, so it rules out two cabinets and also keeps
  // normal play from being handed off.
  const bool single_cabinet_reason = o.arcade || o.link_player != 0 || o.link_port_given ||
                                     o.replays_inputs() || !o.record_inputs.empty() ||
                                     facts.script_set;
  if (two_cabinet_mode) {
    if (!facts.local_multiplayer || single_cabinet_reason)
      return refuse(decision,
                    "two-cabinet modes require a game supporting local multiplayer and PC play "
                    "without --link-player/--link-port, input replay, or KX_SCRIPT; --fullscreen "
                    "requires --local-multiplayer/--split-screen");
    // A later check can still refuse: "--split-screen --replay-until 5" leaves hand_off set with
    // exit code 2. The exit code must therefore be looked at before this flag.
    decision.hand_off = true;
  } else {
    // A game with local multiplayer and no options is handed off; adding --arcade or
    // --recompiler-map keeps it in the single-cabinet loop.
    decision.hand_off =
        facts.local_multiplayer && !single_cabinet_reason && o.recompiler_map.empty();
  }

  if (o.link_port_given && o.link_player == 0)
    return refuse(decision, "--link-port needs --link-player");
  // Both ways through this block refuse, so nothing below it runs with a link player set. Exit
  // code 1 marks the one combination that is valid in itself, 2 a wrong use.
  if (o.link_player != 0) {
    // The linked session does not exist in this program, so the run ends here.
    if (facts.game_id == "qd" && !o.arcade && !o.replays_inputs())
      return refuse(decision,
                    "QD link: this program has no linked session yet; ending linked session", 1);
    return refuse(decision,
                  "--link-player is experimental QD-only, in PC play style, without "
                  "input replay");
  }
  if (!o.record_inputs.empty()) {
    if (!o.replays_inputs())
      return refuse(decision,
                    "--record-inputs needs --replay-inputs: it records the replayed "
                    "prefix plus the manual play after it");
    // Without a path_exists function this check is skipped.
    if (facts.path_exists && facts.path_exists(o.record_inputs))
      return refuse(decision, "--record-inputs " + o.record_inputs +
                                  ": the file is already there; give a new name (or delete it) "
                                  "to keep the earlier recording safe");
  }
  if (o.replay_until > 0 && !o.replays_inputs())
    return refuse(decision, "--replay-until needs --replay-inputs");
  if (o.replays_inputs()) {
    if ((facts.game_id != "zph" && facts.game_id != "ventrabe") || facts.script_set)
      return refuse(decision,
                    "--replay-inputs supports ZPH and Ventrabe and cannot be combined "
                    "with KX_SCRIPT");
    // The reader fills decision.replay and reports success by an empty string.
    const std::string error = facts.read_recording
                                  ? facts.read_recording(o.replay_inputs, decision.replay)
                                  : "cannot open input replay: " + o.replay_inputs;
    if (!error.empty()) {
      decision.error_box = o.preview_credits;
      return refuse(decision, "input replay: " + error);
    }
    if (o.replay_until > 0) {
      std::vector<input_replay::input_frame>& frames = decision.replay.frames;
      // The limit must lie below the recording's length: with 100 frames, 99 is accepted and keeps
      // frames 0 to 98, while 100 is refused. After this test the resize can only shorten the
      // list.
      if (static_cast<size_t>(o.replay_until) >= frames.size())
        return refuse(decision, "--replay-until " + std::to_string(o.replay_until) +
                                    ": the recording has " + std::to_string(frames.size()) +
                                    " frames; give fewer (or leave it out to replay them all)");
      frames.resize(static_cast<size_t>(o.replay_until));
    }
  }
  return decision;
}

}  // namespace

// When an option is repeated, the later value replaces the earlier one. Options that take a value
// step i past it, so that the value is not read as an option or a folder.
start_decision read_start_options(std::span<const std::string> arguments, const start_facts& facts,
                                  start_options defaults) {
  start_decision decision;
  decision.options = std::move(defaults);
  start_options& o = decision.options;

  const size_t count = arguments.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < count;
    // A missing value is reported this way too: "--roms" as the last argument gives "unknown
    // option --roms". The name stays right after ++i, as argument refers to the element and not to
    // the index.
    auto unknown = [&] { return refuse(decision, "unknown option " + argument); };

    if (argument == "--scale") {
      if (!has_value) return unknown();
      o.scale = leading_number(arguments[++i]);
    } else if (argument == "--split-screen" || argument == "--local-multiplayer") {
      o.two_cabinets = true;
    } else if (argument == "--split-layout") {
      // The value is only looked at here; i moves past it once it is accepted.
      const std::string* value = has_value ? &arguments[i + 1] : nullptr;
      if (value && *value == "side-by-side") {
        o.layout = 1;
      } else if (value && *value == "top-bottom") {
        o.layout = 2;
      } else {
        return refuse(decision, "--split-layout needs side-by-side or top-bottom");
      }
      o.split_layout_given = true;
      ++i;
    } else if (argument == "--link-player") {
      if (!has_value) return unknown();
      std::optional<int32_t> player = whole_number(arguments[++i]);
      // Refusing 0 keeps it free to mean that no link player was given.
      if (!player || *player < 1 || *player > 2)
        return refuse(decision, argument + " needs 1 or 2");
      o.link_player = *player;
    } else if (argument == "--link-port") {
      if (!has_value) return unknown();
      std::optional<int32_t> port = whole_number(arguments[++i]);
      if (!port || *port < 1024 || *port > 65535)
        return refuse(decision, argument + " needs a port from 1024 to 65535");
      o.link_port = *port;
      o.link_port_given = true;
    } else if (argument == "--roms") {
      if (!has_value) return unknown();
      o.roms = arguments[++i];
    } else if (starts_with(argument, "--roms=")) {
      // 7 is the length of "--roms=".
      o.roms = argument.substr(7);
    } else if (argument == "--interp") {
      o.interpreter_only = true;
    } else if (argument == "--recompiler-map") {
      // A following word that begins with "-" is taken for the next option, not for a path.
      if (!has_value || starts_with(arguments[i + 1], "-"))
        return refuse(decision, "--recompiler-map needs a file path");
      o.recompiler_map = arguments[++i];
    } else if (argument == "--arcade") {
      o.arcade = true;
    } else if (argument == "--preview-credits") {
      o.preview_credits = true;
    } else if (argument == "--replay-inputs") {
      if (!has_value) return unknown();
      o.replay_inputs = arguments[++i];
    } else if (argument == "--record-inputs") {
      if (!has_value) return unknown();
      o.record_inputs = arguments[++i];
    } else if (argument == "--replay-until") {
      if (!has_value) return unknown();
      std::optional<int32_t> frames = whole_number(arguments[++i]);
      if (!frames || *frames < 1)
        return refuse(decision, "--replay-until needs a frame number from 1 on");
      o.replay_until = *frames;
    } else if (argument == "--aspect") {
      if (!has_value) return unknown();
      const std::string& value = arguments[++i];
      // "16:9" is at index 3 and sets aspect to 3. A name not in the table leaves the earlier
      // value and is not refused.
      for (size_t shape = 0; shape < std::size(aspect_names); ++shape)
        if (value == aspect_names[shape]) o.aspect = static_cast<int32_t>(shape);
    } else if (argument == "--fullscreen") {
      o.fullscreen = 1;
    } else if (argument == "--window") {
      o.fullscreen = 0;
    } else if (argument.size() >= 5 && starts_with(argument, "-psn_")) {
      // A process serial number some launchers add; it means nothing here.
    } else if (starts_with(argument, "--")) {
      return unknown();
    } else {
      // Words with a single dash arrive here as well and are tried as folder names. Without a
      // folder_exists function every folder is refused.
      if (!facts.folder_exists || !facts.folder_exists(argument))
        return refuse(decision, argument + ": no such folder (options start with --)");
      o.development_folder = argument;
    }
  }
  return check_combinations(decision, facts);
}
