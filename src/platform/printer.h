// The LPT ports: KELBRA_LPT1..3 name a file or pipe; an unmapped port reports a time-out.
#pragma once

#include <cstdint>

struct Printer {
    // Filled in with the operations of this stand-in.
};

struct Platform;
