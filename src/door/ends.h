// The program's ends, DoorEnd and RuntimeFailure, are declared with the file layer that throws
// them (support/ends.h); this name stays for the files that still include it from here.
#pragma once

#include "support/ends.h"
