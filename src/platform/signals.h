// The process's signals in one place, and the one piece of process-wide state of a run.
//
// A real run: SIGTERM (the BBS ending the door) and SIGHUP (the caller hung up: the line or the
// terminal gone) ask the session to end in order, so that the BBS's files are written back. The
// first of them decides how the session ends; every later SIGTERM or SIGHUP is absorbed while the
// orderly end runs (a BBS that signals the door's whole process group, or a hang-up followed by
// the BBS's own SIGTERM, sends two). Only SIGKILL ends the door before its files are back.
// SIGINT is ignored (Ctrl-C and Ctrl-Break never stop the door, not even sent from outside), and
// so is SIGPIPE: a write to a peer that has gone is a failed write, not the end of the door.
// While the door holds the host terminal, the signals that end the process at once (SIGQUIT and
// the crash signals) give the terminal back before the process goes, and a resize or a continue
// after a stop is noted for the next drawing.
//
// A signal cannot be told which Door it belongs to, and there is one terminal per process, so the
// handlers' few flags and the held terminal's modes live here rather than in the Platform record.
#pragma once

#include <termios.h>

#include <cstddef>

namespace kelbra {

struct Platform;

// The dispositions of a real run (above). A signal someone chose to ignore before the door
// started (SIGTERM, SIGHUP) stays ignored.
void InstallRunSignals();
// True once SIGTERM or SIGHUP asked the door to end.
bool EndRequested(Platform& p);
// True when the first end request was SIGHUP: the caller's hang-up, not the BBS's request.
bool EndIsHangUp(Platform& p);
// An end request made from inside the run (SIGTERM or SIGHUP), as a signal would make it: a
// test's, or the caller's line finding its terminal hung up. The first request of either kind
// counts.
void RequestEnd(Platform& p, int signal);

// From now on, a signal that ends the process writes `leave` to outFd and sets inFd's modes back
// to `found` first. `leave` must stay valid (a constant).
void HoldTerminal(int inFd, int outFd, const termios& found, const char* leave, size_t leaveLength);
// Gives the held terminal back now: `leave`, then beforeModes (when given), then the modes as
// found; the crash, resize and continue handlers are set aside. False when nothing was held.
bool GiveTerminalBack(void (*beforeModes)(void*) = nullptr, void* context = nullptr);
// A resize or a continue since the last call.
bool TakeResized();
bool TakeContinued();

// For a child process between fork and exec (the sysop's shell): every signal back to its
// default disposition (SIGINT, SIGPIPE, SIGTERM, SIGHUP, SIGQUIT, ...), and no signal blocked.
// Async-signal-safe.
void ResetSignalsForChild();

// write() until all is written or the terminal has gone; async-signal-safe.
void WriteFully(int fd, const char* data, size_t n);

}  // namespace kelbra
