// This program's build string: the version, the build date and the source
// revision, separated by blanks. Settings found by one build name it, so that
// another build knows to look again.
#pragma once

#include <string>

const std::string& build_string();
