// The real door program in a pseudo-terminal of a given size, as a sysop runs it at a console:
// keys typed at that terminal, what the door draws there read back through a terminal model,
// waits for text with a time-out, and the exit code. These are the only tests that wait in real
// time: the program runs on the wall clock, so every wait has a deadline instead of a sleep.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/terminal_model.h"

struct PtyDoor {
    struct Options {
        std::filesystem::path dir;      // the door's directory (its current directory)
        std::vector<std::string> args;  // the command line without the program's name
        int rows = 25;
        int columns = 80;
        // Variables set in the door's environment on top of TERM=xterm and a UTF-8 locale;
        // ZELDEBUG and CAPFILE are unset unless given here.
        std::vector<std::pair<std::string, std::string>> env;
    };

    explicit PtyDoor(const Options& options);
    ~PtyDoor();
    PtyDoor(const PtyDoor&) = delete;
    PtyDoor& operator=(const PtyDoor&) = delete;

    // False when the pseudo-terminal or the process could not be made.
    bool Started() const { return pid_ > 0; }

    // Reads what the door draws until `done` holds or `seconds` have passed; whether it holds.
    bool WaitFor(const std::function<bool()>& done, int seconds = 20);
    bool WaitForText(std::string_view text, int seconds = 20);
    // Sends keys as the terminal would send them.
    void Type(std::string_view keys);
    // Waits at most `seconds` for the door to end, reading its output meanwhile and, once it
    // has ended, whatever it still left in the terminal. Whether it ended.
    bool WaitForExit(int seconds = 20);
    // The exit code once the door has ended by itself; -1 while it runs or after a signal.
    int ExitCode() const;
    // The raw wait status, for messages.
    int Status() const { return status_; }
    // Waits for the end (at most `seconds`, then kills the door) and gives the exit code.
    int Exit(int seconds = 20);
    void Signal(int signal);

    // The terminal's side, for its settings (tcgetattr).
    int Terminal() const { return master_; }
    const TerminalModel& Screen() const { return screen_; }
    // Everything the door wrote to the terminal.
    const std::string& Received() const { return screen_.Raw(); }
    // The screen as text, for failure messages.
    std::string Dump() const { return screen_.Text(); }

  private:
    bool Reaped();
    void ReadOnce(int waitMilliseconds);

    pid_t pid_ = -1;
    int master_ = -1;
    bool closed_ = false;  // the door's side of the terminal is gone
    bool ended_ = false;
    int status_ = 0;
    TerminalModel screen_;
};

// A fresh copy of the sample board in a temporary directory, removed again at the end.
struct SampleCopy {
    std::filesystem::path dir;
    explicit SampleCopy(const std::string& name);
    ~SampleCopy();
    SampleCopy(const SampleCopy&) = delete;
    SampleCopy& operator=(const SampleCopy&) = delete;
};
