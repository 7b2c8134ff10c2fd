// Macro expansion: "$RED$", "@USER@", "$5W$" and the rest of the vocabulary, expanded in place.
#pragma once

#include "support/text.h"

struct Door;

void ExpandMacros(Door& door, Text255& line);
