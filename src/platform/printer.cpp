// The LPT ports over host files and pipes.
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/idle.h"
#include "platform/platform.h"

namespace kelbra {

namespace {
// How long a pipe whose reader does not keep up may hold the door before it counts as a
// printer time-out.
constexpr int kPipeWaitMilliseconds = 2000;

// write() with SIGPIPE held back: a pipe whose reader has gone is a printer that stopped
// answering (EPIPE, a time-out for the door), not a signal that ends the session before the
// caller's files are written back. A real run ignores SIGPIPE anyway; this holds wherever the
// printer is used without that (a test process).
ssize_t WriteNoSignal(int fd, const void* data, std::size_t n) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    ssize_t r = write(fd, data, n);
    int saved = errno;
    if (r < 0 && errno == EPIPE) {
        // Take the signal this write raised, unless SIGPIPE was held back already: then a
        // pending one is not ours to take.
        if (!sigismember(&old, SIGPIPE)) {
            timespec none{0, 0};
            sigtimedwait(&pipe, nullptr, &none);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return r;
}
// Waits in idle steps, the pipe watched as one of the idle step's sources, until the pipe has
// room or the wait has lasted kPipeWaitMilliseconds. True when there is room (or the reader has
// gone: the next write says so).
bool WaitForRoom(Platform& p, int fd) {
    int slot = AddIdleSource(p, IdleSourceKind::Printer, fd, POLLOUT);
    if (slot < 0) return false;
    const int64_t deadline = PlatformMilliseconds(p) + kPipeWaitMilliseconds;
    bool room = false;
    for (;;) {
        int64_t left = deadline - PlatformMilliseconds(p);
        if (left <= 0) break;
        PlatformIdle(p, static_cast<int32_t>(left));
        if (IdleSourceEvents(p, slot) & (POLLOUT | POLLERR | POLLHUP)) {
            room = true;
            break;
        }
    }
    RemoveIdleSource(p, slot);
    return room;
}
}  // namespace

Printer::~Printer() {
    for (int f : fd)
        if (f >= 0) close(f);
}

DosResult PrinterWrite(Platform& p, int port, std::string_view bytes) {
    constexpr DosResult kTimeOut = DosFailure(DosStep::Device, kDosNotReady);
    if (port < 1 || port > 3) return kTimeOut;
    std::size_t i = static_cast<std::size_t>(port - 1);
    int& fd = p.printer.fd[i];
    if (fd < 0) {
        if (p.printer.failed[i]) return kTimeOut;
        auto target = GetEnv(p, "KELBRA_LPT" + std::to_string(port));
        if (!target || target->empty()) return kTimeOut;
        // Non-blocking so that a pipe nobody reads is a time-out, not a hang.
        fd = open(target->c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            p.printer.failed[i] = true;
            return kTimeOut;
        }
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = WriteNoSignal(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && WaitForRoom(p, fd)) continue;
        return kTimeOut;
    }
    return DosSuccess();
}

void PrinterClose(Platform& p) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (p.printer.fd[i] >= 0) close(p.printer.fd[i]);
        p.printer.fd[i] = -1;
        p.printer.failed[i] = false;
    }
}

}  // namespace kelbra
