// The sysop's shell. The interpreter runs on the sysop's terminal, handed over as it was before
// the door started (the normal screen, its own modes, the cursor on), in a process group of its
// own in the terminal's foreground, with every signal at its default. Its standard input, output
// and error are the sysop's terminal, never the descriptors the door was started with (the
// caller's line may be among them), and it inherits no other descriptor of the door. It is run
// by execv with a fixed argument list: nothing a caller typed reaches it.
//
// The door waits for it in the idle step, so the caller's line is served meanwhile (what the
// caller types waits in the receive ring, a hang-up is noticed when the sysop is back), and an
// end request from the BBS hangs the shell up instead of waiting for the sysop.
#include "sysop/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.h"
#include "door/channel.h"
#include "door/door.h"
#include "door/guards.h"
#include "door/lines.h"
#include "platform/env.h"
#include "platform/idle.h"
#include "platform/signals.h"
#include "platform/video.h"
#include "serial/serial.h"

namespace kelbra {

namespace {

constexpr int32_t kChildLookMilliseconds = 1000;  // the child's end wakes the step before that
constexpr int32_t kNoSourceLookMilliseconds = 100;

// Modes a program may leave set that the door's drawing does not set itself: cursor keys and
// keypad in their normal modes, origin mode off, the whole screen as scrolling region, insert
// mode off, bracketed paste and mouse reports off.
constexpr char kResetModes[] =
    "\x1b[?1l\x1b>\x1b[?6l\x1b[r\x1b[4l\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";

std::string EnvValue(Door& door, const char* name) {
    return GetEnv(door.platform, name).value_or("");
}

// SIGTTOU blocked: a process outside the terminal's foreground may then change its foreground.
struct NoTtou {
    sigset_t old;
    NoTtou() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGTTOU);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~NoTtou() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    NoTtou(const NoTtou&) = delete;
    NoTtou& operator=(const NoTtou&) = delete;
};

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const char* program, int inFd, int outFd, bool jobControl) {
    if (jobControl) {
        setpgid(0, 0);
        tcsetpgrp(inFd, getpid());
    }
    if (dup2(inFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
        dup2(outFd, STDERR_FILENO) < 0)
        _exit(126);
    // Fall back to closing one by one where the call is missing.
    if (close_range(3, ~0U, 0) != 0) {
        long most = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd) close(static_cast<int>(fd));
    }
    ResetSignalsForChild();
    char* const argv[] = {const_cast<char*>(program), nullptr};
    execv(program, argv);
    _exit(127);
}

void WaitForChild(Door& door, pid_t child, bool ownGroup) {
    Platform& p = door.platform;
    int slot = AddChildSource(p, child);
    bool hungUp = false;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR)) break;
        if (!hungUp && EndRequested(p)) {
            kill(ownGroup ? -child : child, SIGHUP);
            hungUp = true;
        }
        PlatformIdle(p, slot >= 0 ? kChildLookMilliseconds : kNoSourceLookMilliseconds);
    }
    RemoveIdleSource(p, slot);
}

// The hint is written again on the terminal's own screen, which the sysop sees while the shell
// runs.
void RunInterpreter(Door& door, std::string_view hint) {
    std::string program = ShellProgram(door);
    // A name of nothing runnable returns at once, without the terminal changing hands.
    if (access(program.c_str(), X_OK) != 0) return;
    Platform& p = door.platform;
    int inFd = p.video.inFd;
    int outFd = p.video.outFd;
    bool jobControl = tcgetpgrp(inFd) == getpgrp();
    SuspendVideo(p);
    WriteFully(outFd, hint.data(), hint.size());
    pid_t child = -1;
    {
        NoTtou blocked;
        child = fork();
        if (child == 0) RunChild(program.c_str(), inFd, outFd, jobControl);
        if (child > 0 && jobControl) {
            // Both sides set the group, so the shell never reads the terminal from outside
            // the foreground, whichever runs first.
            setpgid(child, child);
            tcsetpgrp(inFd, child);
        }
    }
    if (child > 0) WaitForChild(door, child, jobControl);
    if (jobControl) {
        NoTtou blocked;
        tcsetpgrp(inFd, getpgrp());
    }
    WriteFully(outFd, kResetModes, sizeof kResetModes - 1);
    ResumeVideo(p);
}

}  // namespace

std::string ShellProgram(Door& door) {
    // The whole value, not the 50 characters the session keeps: a cut path would name another
    // program.
    std::string comspec = EnvValue(door, "COMSPEC");
    if (!comspec.empty()) return comspec;
    std::string shell = EnvValue(door, "SHELL");
    if (!shell.empty()) return shell;
    return "/bin/sh";
}

void DosShell(Door& door) {
    if (!door.platform.video.hostTerminal) return;
    DoorSession& s = door.session;
    FullWindow(door);
    LocalClearScreen(door);
    NewLine(door);
    NewLine(door);
    LogMessage(door, "Sysop exited to DOS at @SYSTIME@", true);
    SerialDrain(door);
    Text80 back = "\r\nType EXIT to return to ";
    back += s.programName;
    back += "\r\n";
    LocalWrite(door, back.View());
    RunInterpreter(door, back.View());
    // The door's current directory is its own: a child cannot change it.
    LocalClearScreen(door);
    s.lineCounter = lines::kTopOfPage;
    NewLine(door);
    NewLine(door);
    LogMessage(door, "Sysop back from DOS at @SYSTIME@", true);
    NewLine(door);
    s.sysopReturned = true;
    InterruptInput(door);
}

}  // namespace kelbra
