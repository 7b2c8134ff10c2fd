/*
 * Runs a test body in a forked child and collects through a pipe what it reports, along with its
 * wait status.
 */
#include "harness/child.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kelbra {

Child RunInChild(const std::function<void(int report)>& body) {
    Child c;
    int fds[2];
    if (pipe(fds) != 0) {
        c.status = -1;
        return c;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    // While the parent held its own write end open, the read loop would never see the end of the
    // report.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) c.report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    // Reaped only after the pipe is drained, as a child blocked on a full pipe could not exit.
    waitpid(pid, &c.status, 0);
    return c;
}

void Say(int report, std::string_view s) {
    if (write(report, s.data(), s.size()) < 0) _exit(3);
}

}  // namespace kelbra
