/*
 * Builds its texts from macros joined as adjacent literals, so the joined macros must expand to
 * string literals.
 */
#include "host/settings/build_info.h"

const std::string& build_string() {
  static const std::string text = KX_BUILD_VERSION " " KX_BUILD_DATE " " KX_BUILD_REVISION;
  return text;
}

std::string version_text() {
  return "v" KX_BUILD_VERSION;
}

std::string build_date_text() {
  return KX_BUILD_DAY;
}

std::string build_identifier_text() {
  return KX_BUILD_VERSION " " KX_BUILD_REVISION;
}
