// The number of processors the program may run on.
#pragma once

// The processors in this process's affinity mask (what `taskset` or a
// container's CPU set leaves it), which can be fewer than the machine has;
// the machine's count where the mask cannot be read; at least 1.
unsigned usable_processors();
