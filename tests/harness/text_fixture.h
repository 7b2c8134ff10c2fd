// A test door for the text modules (macros, prompts, display files, log-off, transfer checks):
// a remote caller on a scripted line, with a page length, a security level, ANSI and time left,
// who reads what the door sends and types the answers.
#pragma once

#include <string>
#include <string_view>

#include "harness/test_door.h"
#include "support/text.h"

namespace kelbra {

struct TextDoor : TestDoor {
    TextDoor();

    // Output() gives what the caller receives from here on.
    void Listen();
    // What the caller received since Listen() or the last Output().
    std::string Output();
    // Keys the caller types ("\r" ends an answer).
    void Type(std::string_view keys);

    void SetPageLength(int lines);
    void SetSecurity(int level);
    void SetAnsi(bool on);
    void SetLanguage(std::string_view suffix);
    // The colour sequence of the board's default colour, sent at the start of every display.
    std::string DefaultColour();
};

// Macro expansion in its plain form, the one ExpandMacros is held to: every name tried in the
// table's order from "$5W$" on, back to "$5W$" after a hit of a later name (at most 19 times),
// then the names before "$5W$" once each. Gives the number of hits.
int ExpandByTryingEveryName(Door& door, Text255& line);

// The colour sequences of the colour macros, for readable expectations.
inline const std::string kRed = "\x1b[0;1;31m";
inline const std::string kGreen = "\x1b[0;1;32m";
inline const std::string kYellow = "\x1b[0;1;33m";
inline const std::string kCyan = "\x1b[0;1;36m";
inline const std::string kWhite = "\x1b[0;1;37m";

}  // namespace kelbra
