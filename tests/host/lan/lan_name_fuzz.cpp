// The LAN name editor's text input fed by arbitrary bytes: a list of steps
// that type a chunk of the input (any bytes, as a text event may carry),
// press backspace, save (with a settings write that may fail) or begin again
// from the saved name. Whatever the steps, the buffer holds at most ten
// allowed characters and the saved name is always one the settings file
// would take back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/lan/lan_name_entry.h"
#include "host/lan/lan_ui_state.h"
#include "host/settings/host_settings.h"
#include "support/fuzz_input.h"

namespace {

bool name_text_allowed(const std::string& text) {
  if (text.size() > lan_name_length) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.'))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_test::fuzz_input in{data, size};
  host_settings settings;
  settings.lan_name = "START";
  bool write_works = true;
  lan_name_store store{&settings, [&write_works] { return write_works; }};
  lan_name_editor editor;
  editor.buffer = settings.lan_name;
  editor.replace = true;
  editor.editing = true;
  lan_ui_state lan;

  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const uint8_t op = in.byte();
    switch (op % 4) {
      case 0:
      case 1: {
        std::string text(in.byte() % 16, '\0');
        for (char& c : text) c = static_cast<char>(in.byte());
        lan_name_type(editor, text);
        break;
      }
      case 2:
        lan_name_backspace(editor);
        break;
      case 3:
        write_works = in.byte() % 4 != 0;
        lan_name_save(editor, lan, store);
        editor.buffer = settings.lan_name;
        editor.replace = true;
        editor.editing = true;
        break;
    }
    if (!name_text_allowed(editor.buffer) || !valid_lan_name(settings.lan_name)) std::abort();
  }
  return 0;
}
