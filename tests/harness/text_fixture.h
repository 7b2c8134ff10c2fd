// A test door for the text modules (macros, prompts, display files, log-off, transfer checks):
// a remote caller with a page length, a security level, ANSI and time left, whose output is
// read back from the debug capture file and whose answers are typed ahead.
#pragma once

#include <string>
#include <string_view>

#include "harness/test_door.h"

struct TextDoor : TestDoor {
    TextDoor();

    // Starts copying every byte sent to the caller into the capture file.
    void Capture();
    // Ends the capture and gives what was sent since Capture(), without the trace lines.
    std::string Output();
    // Keys the caller types ahead ("\r" ends an answer).
    void Type(std::string_view keys);

    void SetPageLength(int lines);
    void SetSecurity(int level);
    void SetAnsi(bool on);
    void SetLanguage(std::string_view suffix);
    // The colour sequence of the board's default colour, sent at the start of every display.
    std::string DefaultColour();
};

// The colour sequences of the colour macros, for readable expectations.
inline const std::string kRed = "\x1b[0;1;31m";
inline const std::string kGreen = "\x1b[0;1;32m";
inline const std::string kYellow = "\x1b[0;1;33m";
inline const std::string kCyan = "\x1b[0;1;36m";
inline const std::string kWhite = "\x1b[0;1;37m";
