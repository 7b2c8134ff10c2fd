// Signal dispositions of a real run, the handlers, and the reset for a child process.
#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/platform.h"

namespace kelbra {

namespace {

// What the handlers need; written only with the signals they concern in their default or
// ignored state, or before the terminal is marked held.
volatile sig_atomic_t g_terminalHeld = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
// The first SIGTERM or SIGHUP of the run; 0 until one comes. Later ones leave it as it is.
volatile sig_atomic_t g_endSignal = 0;
int g_inFd = -1;
int g_outFd = -1;
termios g_found{};
const char* g_leave = nullptr;
size_t g_leaveLength = 0;

// Signals that end the process at once; SIGTERM and SIGHUP ask for an orderly end instead.
constexpr int kEndingSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

bool GiveBack(void (*beforeModes)(void*), void* context) {
    if (!g_terminalHeld) return false;
    g_terminalHeld = 0;
    WriteFully(g_outFd, g_leave, g_leaveLength);
    if (beforeModes) beforeModes(context);
    tcsetattr(g_inFd, TCSANOW, &g_found);
    return true;
}
// The handlers have C linkage, as the signal interface expects, and stay local to this file.
extern "C" {
static void OnEndingSignal(int sig) {
    GiveBack(nullptr, nullptr);
    signal(sig, SIG_DFL);
    raise(sig);
}
// Every SIGTERM and SIGHUP after the first is absorbed: the orderly end they asked for is already
// under way, and ending the door now would lose the BBS's files. Only SIGKILL forces it.
static void OnEndRequest(int sig) {
    if (!g_endSignal) g_endSignal = sig;
}
static void OnResize(int) {
    g_resized = 1;
}
static void OnContinue(int) {
    g_continued = 1;
}
}  // extern "C"
void SetHandler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}
bool Ignored(int sig) {
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}
// Puts the disposition back to the default only when it is still the given handler.
void Unset(int sig, void (*handler)(int)) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == handler) signal(sig, SIG_DFL);
}

}  // namespace

void WriteFully(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // A terminal shared in non-blocking mode: give it a moment to take more.
                pollfd pfd{fd, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return;  // the terminal has gone; nothing more to show
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void InstallRunSignals() {
    // Each end request's handler holds the other back, so that the first to run is the first the
    // door sees. Two that are pending at once (sent before the door ran again) come lowest number
    // first: the hang-up, which is then how the session ends.
    struct sigaction sa {};
    sa.sa_handler = OnEndRequest;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP})
        if (!Ignored(sig)) sigaction(sig, &sa, nullptr);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

bool EndRequested(Platform& p) {
    return g_endSignal != 0 || p.innerEndSignal != 0;
}

bool EndIsHangUp(Platform& p) {
    int sig = g_endSignal != 0 ? g_endSignal : p.innerEndSignal;
    return sig == SIGHUP;
}

void RequestEnd(Platform& p, int signal) {
    if (p.innerEndSignal == 0) p.innerEndSignal = signal;
}

void HoldTerminal(int inFd, int outFd, const termios& found, const char* leave,
                  size_t leaveLength) {
    g_terminalHeld = 0;
    g_inFd = inFd;
    g_outFd = outFd;
    g_found = found;
    g_leave = leave;
    g_leaveLength = leaveLength;
    for (int sig : kEndingSignals)
        if (!Ignored(sig)) SetHandler(sig, OnEndingSignal);  // only deaths are caught
    SetHandler(SIGWINCH, OnResize);
    SetHandler(SIGCONT, OnContinue);
    g_terminalHeld = 1;
}

bool GiveTerminalBack(void (*beforeModes)(void*), void* context) {
    bool held = GiveBack(beforeModes, context);
    // SIGTERM and SIGHUP keep asking for an orderly end: a terminal that hangs up is given back
    // here, and its SIGHUP must not then kill the door before the files are written back.
    for (int sig : kEndingSignals) Unset(sig, OnEndingSignal);
    Unset(SIGWINCH, OnResize);
    Unset(SIGCONT, OnContinue);
    return held;
}

bool TakeResized() {
    if (!g_resized) return false;
    g_resized = 0;
    return true;
}

bool TakeContinued() {
    if (!g_continued) return false;
    g_continued = 0;
    return true;
}

void ResetSignalsForChild() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // Every signal, not only those the door changed: what the BBS set aside for the door is not
    // the child's either. The C library's own signals refuse the call, harmlessly.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace kelbra
