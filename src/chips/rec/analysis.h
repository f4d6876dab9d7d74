// The code analyser: splits a program image into instructions and functions,
// decoding with the V60 disassembler and following control flow from the
// code map's entries. Internal to the recompiler (and its tests).
#pragma once

#include <vector>

#include "chips/rec/rec.h"

namespace rec {

// image: the V60 program space by 24-bit address (bytes past its end read as
// zero). decode_ranges: when not empty, only addresses inside them are decoded.
analysis analyse(const std::vector<unsigned char>& image, const hints& code_map, bool keep_texts,
                 const std::vector<ram_range>& decode_ranges);

}  // namespace rec
