// The descriptions of the ROM sets this program knows.
#pragma once

#include "board/romset/romset.h"

// The racing game's set, "qd".
const romset& qd_romset();
