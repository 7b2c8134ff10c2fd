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

namespace kelbra {

// The door program's process as the harness runs it: reaped without blocking, killed when it
// overstays.
struct DoorProcess {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;  // the raw wait status once ended

    // Whether it has ended; reaps it without waiting.
    bool Reaped();
    // The exit code once it has ended by itself; -1 while it runs or after a signal.
    int ExitCode() const;
    // The exit code when `endedInTime`; otherwise kills the process and gives -1.
    int ExitOrKill(bool endedInTime);
    // Kills a process still running, for a harness that is done with it.
    void Kill();
};

// How many times the process has given up the processor of its own accord (slept or waited),
// from /proc; -1 when it cannot be read.
long VoluntarySwitches(pid_t pid);
// The CPU time the process has used so far (user and system), in seconds, from /proc; -1 when it
// cannot be read.
double CpuSeconds(pid_t pid);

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
    bool Started() const { return process_.pid > 0; }
    pid_t Pid() const { return process_.pid; }

    // Reads what the door draws until `done` holds or `seconds` have passed; whether it holds.
    bool WaitFor(const std::function<bool()>& done, int seconds = 20);
    bool WaitForText(std::string_view text, int seconds = 20);
    // Reads what the door draws for `seconds` on the wall clock: the span a test watches the
    // door over.
    void ReadFor(int seconds) { WaitFor([] { return false; }, seconds); }
    // Sends keys as the terminal would send them.
    void Type(std::string_view keys);
    // Waits at most `seconds` for the door to end, reading its output meanwhile and, once it
    // has ended, whatever it still left in the terminal. Whether it ended.
    bool WaitForExit(int seconds = 20);
    // The exit code once the door has ended by itself; -1 while it runs or after a signal.
    int ExitCode() const;
    // The raw wait status, for messages.
    int Status() const { return process_.status; }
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
    void ReadOnce(int waitMilliseconds);

    DoorProcess process_;
    int master_ = -1;
    bool closed_ = false;  // the door's side of the terminal is gone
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

// Makes a sample copy's board one that a remote caller reaches on COM1: PCBOARD.SYS for USERS
// record `userRecord` (1 the sysop, 2 JOHN DOE), logged on this minute, both records in USERS,
// COM1 on line 52 of PCBOARD.DAT, and `method` (the serial method) as kelbra.cnf's first line.
void MakeRemoteCallerBoard(const SampleCopy& sample, int userRecord, const std::string& method);

// How a remote caller reaches the real door: the forms a BBS uses to hand a caller to a door.
enum class CallerLink {
    SocketPair,  // one end of a Unix socket pair, inherited as KELBRA_COM1=fd:N
    Tcp,         // a TCP connection on loopback to the door waiting on KELBRA_COM1=listen:
    Pty,         // a pseudo-terminal's slave as the door's standard input and output (stdio)
    Pipes,       // a pipe pair as the door's standard input and output (stdio)
};

// The real door program with a remote caller played by the test. The sysop's screen is headless:
// with the socket forms standard input and output are /dev/null, with stdio KELBRA_CONSOLE is
// unset. The caller reads what the door sends (through a terminal model, with code page 437's
// box and shade characters shown as such), types, and hangs up; every wait has a deadline.
struct RemoteDoor {
    struct Options {
        std::filesystem::path dir;      // the door's directory (its current directory)
        std::vector<std::string> args;  // the command line without the program's name
        CallerLink link = CallerLink::SocketPair;
        // On top of KELBRA_COM1 for the link; ZELDEBUG, CAPFILE and KELBRA_CONSOLE are unset
        // unless given here.
        std::vector<std::pair<std::string, std::string>> env;
        // The pseudo-terminal is the door's controlling terminal, as under a BBS that runs its
        // doors in one: its hang-up also sends SIGHUP.
        bool controllingTerminal = true;
    };

    explicit RemoteDoor(const Options& options);
    ~RemoteDoor();
    RemoteDoor(const RemoteDoor&) = delete;
    RemoteDoor& operator=(const RemoteDoor&) = delete;

    // The door runs and the caller is connected (for Tcp: the door took the connection).
    bool Started() const { return process_.pid > 0 && in_ >= 0; }
    pid_t Pid() const { return process_.pid; }

    // Reads what the door sends until `done` holds or `seconds` have passed; whether it holds.
    bool WaitFor(const std::function<bool()>& done, int seconds = 20);
    bool WaitForText(std::string_view text, int seconds = 20);
    // As PtyDoor's: reads what the door sends for `seconds` on the wall clock.
    void ReadFor(int seconds) { WaitFor([] { return false; }, seconds); }
    // Waits for bytes the door sends at or after offset `from` of Received(), for text that
    // scrolls off the screen.
    bool WaitForSent(std::string_view text, std::size_t from = 0, int seconds = 20);
    // Sends bytes as the caller's terminal would, for at most `seconds` while the door takes
    // none (a flood); how many the line took.
    std::size_t Type(std::string_view keys, int seconds = 10);
    // Sends bytes as a caller's terminal pastes them, reading what the door sends meanwhile (its
    // echoes), for at most `seconds`; how many the line took.
    std::size_t Paste(std::string_view keys, int seconds = 30);
    // The caller hangs up: the caller's ends of the line are closed.
    void HangUp();
    // As PtyDoor's: the door's end, its exit code and raw status.
    bool WaitForExit(int seconds = 20);
    int ExitCode() const;
    int Status() const { return process_.status; }
    int Exit(int seconds = 20);

    const TerminalModel& Screen() const { return screen_; }
    // Every byte the caller received, as sent.
    const std::string& Received() const { return received_; }
    std::string Dump() const { return screen_.Text(); }

  private:
    void ReadOnce(int waitMilliseconds);
    void ConnectToListener(int seconds);

    DoorProcess process_;
    int in_ = -1;   // the caller reads the door's output here
    int out_ = -1;  // and types here (the same descriptor except for pipes)
    bool socket_ = false;
    TerminalModel screen_;
    std::string received_;
};

}  // namespace kelbra
