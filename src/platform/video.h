// The PC's text screen and keyboard: video memory as cells of character and attribute with a
// cursor, and a keyboard that delivers keys as a PC keyboard does (a character, or 0 followed by
// a scan code). The host-terminal form draws the cells on the Linux terminal the door runs in;
// the headless form keeps the cells with no terminal (tests, and callers on standard I/O).
#pragma once

#include <cstdint>

struct VideoConsole {
    // Filled in with the operations of this stand-in.
};

struct Keyboard {
    // Filled in with the operations of this stand-in.
};

struct Platform;

// Sets up the screen and keyboard: on the host terminal when hostTerminal is true (and standard
// input is a terminal), else headless.
void InitVideo(Platform& p, bool hostTerminal);
// Moves whatever the host terminal has delivered into the keyboard queue (called by the idle
// step when the keyboard descriptor is readable, so a waiting door never spins on it).
void PumpKeyboard(Platform& p);
// Gives the host terminal back as it was found; safe to call more than once.
void RestoreVideo(Platform& p);
