// This program's build string: the version, the build date and the source
// revision, separated by blanks. Settings found by one build name it, so that
// another build knows to look again.
#pragma once

#include <string>

const std::string& build_string();

// "v" and the version, as the first log line names it.
std::string version_text();
// The build's date as "Dec 8 2026".
std::string build_date_text();
// The version, a blank and the source revision: what two builds must share
// to play linked on the LAN.
std::string build_identifier_text();
