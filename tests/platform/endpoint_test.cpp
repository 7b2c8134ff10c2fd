// The caller's line on real host descriptors, bound the way a run binds it: what each form of
// KELBRA_COMn accepts or refuses and says, bytes both ways on every form, the carrier lost when
// the peer goes, DTR lowered, a peer that stops reading, and who gets standard input and output.
// Nothing sleeps: every wait is a poll with a deadline.
#include "platform/endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/test_door.h"
#include "platform/signals.h"

namespace kelbra {

namespace {

constexpr int kWaitMilliseconds = 5000;

struct Deadline {
    std::chrono::steady_clock::time_point end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    int Left() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        return left > 0 ? static_cast<int>(left) : 0;
    }
};

void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Whatever arrives on fd until `want` bytes are there, the peer has gone or the time is up.
std::string PeerRead(int fd, std::size_t want) {
    std::string got;
    Deadline d;
    while (got.size() < want) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, d.Left()) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Whether the peer's side reads the end of the stream within the deadline.
bool PeerSeesEnd(int fd) {
    Deadline d;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, d.Left()) <= 0) return false;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
}

void PeerWrite(int fd, std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int LineWriteText(Platform& p, std::string_view bytes) {
    return LineWrite(p, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
}

// What the line gives until `want` bytes, waiting on its descriptor as the idle step does.
std::string LineReadUntil(Platform& p, std::size_t want) {
    std::string got;
    Deadline d;
    while (got.size() < want && d.Left() > 0) {
        pollfd pfd{LineDescriptor(p), POLLIN, 0};
        if (poll(&pfd, 1, d.Left()) <= 0) break;
        uint8_t buf[64];
        int n = LineRead(p, buf, sizeof buf);
        if (n <= 0 && !LineConnected(p)) break;
        got.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return got;
}

// Waits until the line reports its carrier lost, reading what arrives meanwhile.
bool WaitForCarrierLoss(Platform& p) {
    Deadline d;
    while (LineConnected(p)) {
        if (d.Left() == 0) return false;
        pollfd pfd{LineDescriptor(p), POLLIN | POLLRDHUP, 0};
        poll(&pfd, 1, std::min(d.Left(), 20));
        uint8_t buf[64];
        LineRead(p, buf, sizeof buf);
    }
    return true;
}

int PortOf(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    return ntohs(a.sin_port);
}

// A socket on 127.0.0.1 with a port of the system's choosing; listening when asked.
int LoopbackSocket(bool listening) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listening) {
        EXPECT_EQ(listen(fd, 4), 0);
    }
    return fd;
}

int ConnectTo(const char* host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    return fd;
}

// A caller who dials in while the door waits for one: a ready pipe behind an interrupt vector,
// whose handler connects to the port the door is listening on (found through its Listener
// source) during the door's own idle step. Single-threaded and without guessing a free port.
struct DialInDuringWait {
    static constexpr uint8_t kVector = 0x61;
    Platform& p;
    int pipeFds[2] = {-1, -1};
    int slot = -1;
    int caller = -1;
    bool raiseTerm = false;  // instead of dialling in, ask the door to end

    explicit DialInDuringWait(Platform& platform) : p(platform) {
        EXPECT_EQ(pipe(pipeFds), 0);
        PeerWrite(pipeFds[1], "x");
        SetInterruptVector(p, kVector, {&Handler, this});
        slot = AddIdleSource(p, IdleSourceKind::Printer, pipeFds[0], POLLIN, kVector);
    }
    ~DialInDuringWait() {
        RemoveIdleSource(p, slot);
        Close(pipeFds[0]);
        Close(pipeFds[1]);
        Close(caller);
    }
    static void Handler(void* context) {
        auto* d = static_cast<DialInDuringWait*>(context);
        RemoveIdleSource(d->p, d->slot);
        d->slot = -1;
        if (d->raiseTerm) {
            raise(SIGTERM);
            return;
        }
        int listening = FindIdleSource(d->p, IdleSourceKind::Listener);
        ASSERT_GE(listening, 0) << "the door waits for its caller in the idle step";
        d->caller = ConnectTo("127.0.0.1", PortOf(d->p.idle.list[listening].fd));
    }
};

// A test door on the real clock, so that the idle step really waits on its sources.
struct RealLine : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    RealLine() { p.clock.simulated = false; }
    ~RealLine() override { ReleaseLine(p); }
    LineBindResult Bind(const std::string& value) {
        SetEnv(p, "KELBRA_COM1", value);
        return BindLineFromEnvironment(p, 1);
    }
};

// Each form, set up on real descriptors; `peerIn` is where the test reads what the door sent,
// `peerOut` where it types (the same descriptor for a socket or a terminal).
struct Form {
    const char* name;
    void (*open)(RealLine& r, int& peerIn, int& peerOut);
    bool modem;                 // a serial device: the modem dialogues run on it
    bool peerSeesHangUp;        // DTR low reaches the peer as the end of the stream
    bool bytesAfterHangUp;      // a modem still passes bytes once the carrier is gone
    int64_t mostHeldWhenStuck;  // what the descriptor may take from the door while nobody reads
    bool terminal = false;      // a terminal whose hang-up is the caller's, final at once
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

void ExpectBound(const LineBindResult& r) {
    EXPECT_EQ(r.status, LineBinding::Bound) << r.message;
}

const Form kForms[] = {
    {"inherited socket (fd:N)",
     [](RealLine& r, int& in, int& out) {
         int sv[2];
         ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
         ExpectBound(r.Bind("fd:" + std::to_string(sv[0])));
         in = out = sv[1];
     },
     false, true, false, 64 * 1024},
    {"pipe pair",
     [](RealLine& r, int& in, int& out) {
         int toDoor[2], fromDoor[2];
         ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
         ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
         BindHostLine(r.p, LineKind::Stream, toDoor[0], fromDoor[1], true);
         in = fromDoor[0];
         out = toDoor[1];
     },
     false, false, false, 8 << 20},
    {"pseudo-terminal",
     [](RealLine& r, int& in, int& out) {
         int master, slave;
         ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
         BindHostLine(r.p, LineKind::Stream, slave, slave, true);
         in = out = master;
     },
     false, false, false, 8 << 20, true},
    {"tcp: to a waiting BBS",
     [](RealLine& r, int& in, int& out) {
         int bbs = LoopbackSocket(true);
         ExpectBound(r.Bind("tcp:127.0.0.1:" + std::to_string(PortOf(bbs))));
         in = out = accept4(bbs, nullptr, nullptr, SOCK_CLOEXEC);
         close(bbs);
     },
     false, true, false, 8 << 20},
    {"listen: for a terminal program",
     [](RealLine& r, int& in, int& out) {
         DialInDuringWait dial(r.p);
         ExpectBound(r.Bind("listen:0,notelnet"));  // the bytes as they are
         in = out = std::exchange(dial.caller, -1);
     },
     false, true, false, 8 << 20},
    {"serial device (a pseudo-terminal stands in)",
     [](RealLine& r, int& in, int& out) {
         int master, slave;
         ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
         ExpectBound(r.Bind(ttyname(slave)));
         close(slave);  // the door has its own descriptor of the device
         in = out = master;
     },
     true, false, true, 8 << 20},
};

struct Forms : RealLine, ::testing::WithParamInterface<Form> {
    int peerIn = -1;
    int peerOut = -1;
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);  // as in a run, for the pipe pair
    void SetUp() override {
        GetParam().open(*this, peerIn, peerOut);
        ASSERT_TRUE(LineConnected(p));
        ASSERT_GE(LineDescriptor(p), 0);
    }
    ~Forms() override {
        if (peerOut != peerIn) Close(peerOut);
        Close(peerIn);
        signal(SIGPIPE, oldPipe);
    }
    void PeerCloses() {
        if (peerOut != peerIn) Close(peerOut);
        Close(peerIn);
        peerOut = -1;
    }
};

// Every byte value passes unchanged both ways: no line discipline on a terminal (CR stays CR,
// LF gets no CR, Ctrl-C is no signal), no translation anywhere.
TEST_P(Forms, BytesPassUnchangedBothWays) {
    std::string out = "Welcome\r\n\x1b[1;33m";
    for (int c = 0; c < 256; ++c) out += static_cast<char>(c);
    EXPECT_EQ(LineWriteText(p, out), static_cast<int>(out.size()));
    EXPECT_EQ(PeerRead(peerIn, out.size()), out);

    std::string typed = "Q\r\x03\x0b\x13\x1b[A\xff\n";
    PeerWrite(peerOut, typed);
    EXPECT_EQ(LineReadUntil(p, typed.size()), typed);
    EXPECT_TRUE(LineConnected(p));
    EXPECT_EQ(LineIsModem(p), GetParam().modem);
    EXPECT_TRUE(LineClearToSend(p)) << "no modem lines to hold the output";
}

// The peer going is a lost carrier for good; on a terminal it is the caller's hang-up, as the
// SIGHUP of a controlling terminal says, whether or not that signal comes.
TEST_P(Forms, ThePeerGoingIsALostCarrierForGood) {
    PeerCloses();
    EXPECT_TRUE(WaitForCarrierLoss(p));
    EXPECT_EQ(LineWriteText(p, "anyone?"), 0) << "without a signal, and without taking bytes";
    EXPECT_FALSE(LineConnected(p));
    EXPECT_EQ(EndRequested(p) && EndIsHangUp(p), GetParam().terminal);
}

TEST_P(Forms, LoweringDtrHangsUp) {
    LineSetDtr(p, false);
    EXPECT_FALSE(LineConnected(p));
    EXPECT_FALSE(EndRequested(p)) << "the door's own hang-up is no request to end";
    if (GetParam().peerSeesHangUp) {
        EXPECT_TRUE(PeerSeesEnd(peerIn));
    }
    LineSetDtr(p, true);
    EXPECT_FALSE(LineConnected(p)) << "the caller who was hung up does not come back";
    // The modem dialogues still talk to a modem whose caller has gone.
    int taken = LineWriteText(p, "ATH0\r");
    if (GetParam().bytesAfterHangUp) {
        EXPECT_EQ(taken, 5);
        EXPECT_EQ(PeerRead(peerIn, 5), "ATH0\r");
    } else {
        EXPECT_EQ(taken, 0);
    }
}

// A caller who stops reading: the door's writes take less and less, then nothing, and never
// wait; the kernel holds only a little (a socket's send buffer is small).
TEST_P(Forms, APeerThatStopsReadingNeverBlocksTheDoor) {
    std::string block(4096, 'x');
    int64_t taken = 0;
    int last = -1;
    while (taken <= GetParam().mostHeldWhenStuck && (last = LineWriteText(p, block)) > 0)
        taken += last;
    EXPECT_EQ(last, 0) << "took " << taken << " bytes and wanted more";
    EXPECT_LE(taken, GetParam().mostHeldWhenStuck);
    EXPECT_TRUE(LineConnected(p)) << "a full line is not a lost one";
    // Once the caller reads again, the line moves again.
    EXPECT_EQ(PeerRead(peerIn, static_cast<std::size_t>(taken)).size(),
              static_cast<std::size_t>(taken));
    EXPECT_GT(LineWriteText(p, "more"), 0);
}

INSTANTIATE_TEST_SUITE_P(EachForm, Forms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c && *c != ' '; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name + std::to_string(info.index);
                         });

// Bytes the caller sent before hanging up are still read: the end of input counts only once
// everything before it has been taken, also when a carrier check comes first.
TEST_F(RealLine, KeysTypedBeforeTheHangUpAreStillRead) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ExpectBound(Bind("fd:" + std::to_string(sv[0])));
    PeerWrite(sv[1], "Y\r");
    close(sv[1]);
    EXPECT_TRUE(LineConnected(p)) << "two keys are still waiting";
    EXPECT_EQ(LineReadUntil(p, 2), "Y\r");
    EXPECT_TRUE(WaitForCarrierLoss(p));
}

// A carrier check notices a caller who has gone without the door reading or writing.
TEST_F(RealLine, ACarrierCheckAloneNoticesTheHangUp) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ExpectBound(Bind("fd:" + std::to_string(sv[0])));
    close(sv[1]);
    Deadline d;
    while (LineConnected(p) && d.Left() > 0) {
        pollfd pfd{LineDescriptor(p), POLLRDHUP, 0};
        poll(&pfd, 1, std::min(d.Left(), 20));
    }
    EXPECT_FALSE(LineConnected(p));
}

// A caller whose side has gone (closed, or reset) while the door writes or reads, with SIGPIPE
// at its default: the carrier is lost and the process lives on.
TEST_F(RealLine, APeerGoneIsALostCarrierWithoutASignal) {
    void (*old)(int) = signal(SIGPIPE, SIG_DFL);
    struct Case {
        const char* name;
        bool tcpReset;  // else a socket pair whose far end is closed
        bool byWrite;
    };
    for (const Case& c :
         {Case{"closed, by write", false, true}, Case{"reset, by write", true, true},
          Case{"reset, by read", true, false}}) {
        int peer = -1;
        if (c.tcpReset) {
            int bbs = LoopbackSocket(true);
            ExpectBound(Bind("tcp:127.0.0.1:" + std::to_string(PortOf(bbs))));
            peer = accept4(bbs, nullptr, nullptr, SOCK_CLOEXEC);
            close(bbs);
            linger hard{1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            ExpectBound(Bind("fd:" + std::to_string(sv[0])));
            peer = sv[1];
        }
        close(peer);
        if (c.byWrite) {
            Deadline d;
            while (p.line->connected && d.Left() > 0) LineWriteText(p, "output");
            EXPECT_FALSE(LineConnected(p)) << c.name;
        } else {
            EXPECT_TRUE(WaitForCarrierLoss(p)) << c.name;
        }
        ReleaseLine(p);
    }
    signal(SIGPIPE, old);
}

// The serial device's tty is raw while the door has it, with the framing the BBS left, and goes
// back exactly as it was found, blocking again.
TEST_F(RealLine, ADeviceIsRawWhileBoundAndGivenBackAsFound) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    found.c_cflag |= CSTOPB;  // a board with two stop bits at 2400 bps
    cfsetspeed(&found, B2400);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &found), 0);
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    ExpectBound(Bind(ttyname(slave)));
    EXPECT_TRUE(LineIsModem(p));

    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_cflag & (CSIZE | CSTOPB), found.c_cflag & (CSIZE | CSTOPB));
    EXPECT_TRUE(now.c_cflag & CLOCAL) << "DCD is the door's to read";
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B2400));

    ReleaseLine(p);
    EXPECT_FALSE(LineBound(p));
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    close(slave);
    close(master);
}

// Standard input and output that the BBS shares keep their flags once the door is done.
TEST_F(RealLine, SharedDescriptorsGetTheirFlagsBack) {
    int toDoor[2], fromDoor[2];
    ASSERT_EQ(pipe(toDoor), 0);
    ASSERT_EQ(pipe(fromDoor), 0);
    BindHostLine(p, LineKind::Stream, toDoor[0], fromDoor[1], false);
    EXPECT_TRUE(fcntl(toDoor[0], F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fromDoor[1], F_GETFL) & O_NONBLOCK);
    ReleaseLine(p);
    EXPECT_FALSE(fcntl(toDoor[0], F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(fcntl(fromDoor[1], F_GETFL) & O_NONBLOCK);
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]})
        EXPECT_EQ(close(fd), 0) << "not the line's to close";
}

// A TCP socket the BBS hands over sends each batch at once while the door has it (a batch
// smaller than a segment would otherwise wait for the caller's delayed acknowledgement, tens of
// milliseconds a batch), and has the BBS's own setting back once the door is done.
TEST_F(RealLine, AHandedOverTcpSocketSendsAtOnceAndGetsItsSettingBack) {
    int listener = LoopbackSocket(true);
    int bbs = ConnectTo("127.0.0.1", PortOf(listener));
    int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(caller, 0);
    auto noDelay = [&] {
        int v = -1;
        socklen_t n = sizeof v;
        EXPECT_EQ(getsockopt(bbs, IPPROTO_TCP, TCP_NODELAY, &v, &n), 0);
        return v != 0;
    };
    ASSERT_FALSE(noDelay());
    BindHostLine(p, LineKind::Stream, bbs, bbs, false);
    EXPECT_TRUE(noDelay());
    ReleaseLine(p);
    EXPECT_FALSE(noDelay());
    for (int fd : {bbs, caller, listener}) EXPECT_EQ(close(fd), 0);
}

// The binding a sysop writes, and what the door says when it cannot use it.
struct Refusal {
    std::string value;
    std::string says;
};

TEST_F(RealLine, UnusableBindingsSayWhy) {
    int bound = LoopbackSocket(false);  // bound but not listening: connecting is refused
    int busy = LoopbackSocket(true);
    int closedFd = dup(STDERR_FILENO);
    close(closedFd);
    int readOnly[2];
    ASSERT_EQ(pipe(readOnly), 0);
    int waiting = LoopbackSocket(true);  // a listening socket, not a connection
    auto text = [](int n) { return std::to_string(n); };
    const Refusal cases[] = {
        {"modem", "not a binding (stdio, fd:N, tcp:HOST:PORT"},
        {"COM1", "not a binding"},
        {"fd:", "fd: wants a descriptor number"},
        {"fd:-3", "fd: wants a descriptor number"},
        {"fd:12345678901", "fd: wants a descriptor number"},
        {"fd:" + text(closedFd), "descriptor " + text(closedFd) + " is not open"},
        {"fd:" + text(readOnly[0]), "is not open for reading and writing"},
        {"fd:" + text(waiting), "is not a connected stream socket"},
        {"tcp:127.0.0.1", "HOST:PORT expected"},
        {"tcp:23", "HOST:PORT expected"},
        {"tcp::23", "the host is empty"},
        {"tcp:127.0.0.1:0", "the port is not a number from 1 to 65535"},
        {"tcp:127.0.0.1:65536", "the port is not a number from 1 to 65535"},
        {"tcp:127.0.0.1:telnet", "the port is not a number from 1 to 65535"},
        {"tcp:::1:23", "an IPv6 address is written in brackets"},
        {"tcp:[::1", "the bracket around the address is not closed"},
        {"tcp:127.0.0.1:" + text(PortOf(bound)), "can't connect: connection refused"},
        {"listen:", "the port is not a number"},
        {"listen::23", "the host is empty"},
        {"listen:[::1]", "the port is missing"},
        {"listen:" + text(PortOf(busy)), "port " + text(PortOf(busy)) + " is already in use"},
        {"/dev/ttyS-none", "no such device"},
        {"/dev/null", "not a serial device"},
        {"stdio", "standard input and output are the sysop's terminal"},
    };
    for (const Refusal& c : cases) {
        LineBindResult r = Bind(c.value);
        EXPECT_EQ(r.status, LineBinding::Unusable) << c.value;
        EXPECT_EQ(r.message.rfind("KELBRA_COM1=" + c.value + ": ", 0), 0u) << r.message;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << c.value << " -> " << r.message;
        EXPECT_FALSE(LineBound(p)) << c.value;
    }
    for (int fd : {bound, busy, readOnly[0], readOnly[1], waiting}) close(fd);
}

TEST_F(RealLine, APortWithoutAVariableRunsWithoutALineAndSaysWhatToSet) {
    LineBindResult r = BindLineFromEnvironment(p, 3);
    EXPECT_EQ(r.status, LineBinding::NotBound);
    EXPECT_NE(r.message.find("set KELBRA_COM3 to stdio, fd:N"), std::string::npos) << r.message;
    SetEnv(p, "KELBRA_COM3", "");
    EXPECT_EQ(BindLineFromEnvironment(p, 3).status, LineBinding::NotBound);
    EXPECT_FALSE(LineBound(p));
    EXPECT_EQ(BindLineFromEnvironment(p, 9).status, LineBinding::Unusable);
}

// The forms as the sysop may spell them.
TEST(EndpointSpelling, FormsAndTheirParts) {
    struct Case {
        const char* value;
        EndpointForm form;
        const char* host;
        int port;
        int fd;
    };
    const Case cases[] = {
        {"stdio", EndpointForm::Stdio, "", 0, -1},
        {"STDIO", EndpointForm::Stdio, "", 0, -1},
        {"fd:0", EndpointForm::Descriptor, "", 0, 0},
        {"FD:17", EndpointForm::Descriptor, "", 0, 17},
        {"tcp:localhost:2323", EndpointForm::Connect, "localhost", 2323, -1},
        {"tcp:[::1]:23", EndpointForm::Connect, "::1", 23, -1},
        {"listen:2323", EndpointForm::Listen, "127.0.0.1", 2323, -1},
        {"listen:0.0.0.0:2323", EndpointForm::Listen, "0.0.0.0", 2323, -1},
        {"listen:[::]:65535", EndpointForm::Listen, "::", 65535, -1},
        {"/dev/ttyS0", EndpointForm::Device, "", 0, -1},
    };
    for (const Case& c : cases) {
        EndpointSpec spec;
        std::string why;
        ASSERT_TRUE(ParseEndpoint(c.value, spec, why)) << c.value << ": " << why;
        EXPECT_EQ(spec.form, c.form) << c.value;
        EXPECT_EQ(spec.host, c.host) << c.value;
        EXPECT_EQ(spec.port, c.port) << c.value;
        EXPECT_EQ(spec.fd, c.fd) << c.value;
    }
    EndpointSpec spec;
    std::string why;
    EXPECT_TRUE(ParseEndpoint("/dev/ttyUSB0", spec, why));
    EXPECT_EQ(spec.path, "/dev/ttyUSB0");
    EXPECT_FALSE(ParseEndpoint("stdio2", spec, why));
    EXPECT_FALSE(ParseEndpoint("dev/ttyS0", spec, why)) << "a device is named by its full path";
}

// listen: binds to the loopback address unless told otherwise, and takes one caller only.
TEST_F(RealLine, ListenTakesOneCallerOnTheLoopbackAddress) {
    DialInDuringWait dial(p);
    ExpectBound(Bind("listen:0"));
    ASSERT_GE(dial.caller, 0);
    sockaddr_in local{};
    socklen_t n = sizeof local;
    ASSERT_EQ(getsockname(LineDescriptor(p), reinterpret_cast<sockaddr*>(&local), &n), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(FindIdleSource(p, IdleSourceKind::Listener), -1) << "the wait's source is gone";
    int second = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(p.line->host.listenPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
        << "the port closes behind the first caller";
    close(second);
}

// SIGTERM while the door waits for a caller ends the wait: the line is bound with its carrier
// gone, so the session ends as for a lost caller instead of waiting on.
TEST(ListenWait, AnEndRequestStopsTheWaitAsALostCaller) {
    Child c = RunInChild([](int report) {
        InstallRunSignals();
        TestDoor t;
        Platform& p = t->platform;
        p.clock.simulated = false;
        DialInDuringWait dial(p);
        dial.raiseTerm = true;
        SetEnv(p, "KELBRA_COM1", "listen:0");
        LineBindResult r = BindLineFromEnvironment(p, 1);
        if (r.status == LineBinding::Bound) Say(report, "bound ");
        if (!LineConnected(p)) Say(report, "no carrier ");
        if (LineDescriptor(p) < 0) Say(report, "nothing to watch ");
        if (FindIdleSource(p, IdleSourceKind::Listener) < 0) Say(report, "done");
    });
    EXPECT_EQ(c.report, "bound no carrier nothing to watch done");
    EXPECT_TRUE(WIFEXITED(c.status)) << "status " << c.status;
}

// The caller on standard input and output (a socket on both, or a pipe for each), as a BBS
// starts a door on them.
TEST(StdioLine, TheCallerOnStandardInputAndOutput) {
    for (bool socketPair : {true, false}) {
        int doorIn[2], doorOut[2];  // [0] the door's end, [1] the BBS's end
        if (socketPair) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, doorIn), 0);
            doorOut[0] = doorIn[0];
            doorOut[1] = doorIn[1];
        } else {
            int a[2], b[2];
            ASSERT_EQ(pipe(a), 0);
            ASSERT_EQ(pipe(b), 0);
            doorIn[0] = a[0];
            doorIn[1] = a[1];
            doorOut[0] = b[1];
            doorOut[1] = b[0];
        }
        int bbsTypes = doorIn[1], bbsReads = doorOut[1];
        PeerWrite(bbsTypes, "key");
        Child c = RunInChild([&](int report) {
            dup2(doorIn[0], STDIN_FILENO);
            dup2(doorOut[0], STDOUT_FILENO);
            close(bbsTypes);
            close(bbsReads);
            auto p = std::make_unique<Platform>();
            p->env.useProcessEnvironment = false;
            std::vector<std::string> args = {"kelbra.cnf", "pcb"};
            SetEnv(*p, "KELBRA_COM2", "stdio");
            p->stdioOwner = StdioOwnerFor(*p, args);
            LineBindResult r = BindLineFromEnvironment(*p, 2);
            Say(report, r.status == LineBinding::Bound ? "bound " : r.message);
            Say(report, LineReadUntil(*p, 3) + " ");
            if (LineWriteText(*p, "door") == 4) Say(report, "sent ");
            LineSetDtr(*p, false);
            if (!LineConnected(*p)) Say(report, "hung up");
        });
        EXPECT_EQ(c.report, "bound key sent hung up") << (socketPair ? "socket" : "pipes");
        EXPECT_EQ(PeerRead(bbsReads, 4), "door");
        close(doorIn[0]);
        close(doorIn[1]);
        if (!socketPair) {
            close(doorOut[0]);
            close(doorOut[1]);
        }
    }
}

// Who gets standard input and output: the caller only when a port is bound to stdio and the run
// is a session (not a local test, not a usage text).
TEST(StdioOwnerDecision, OnlyASessionWithAStdioPortGivesThemToTheCaller) {
    struct Case {
        std::vector<std::string> args;
        const char* variable;
        const char* value;
        StdioOwner owner;
    };
    const Case cases[] = {
        {{"kelbra.cnf", "pcb"}, "KELBRA_COM1", "stdio", StdioOwner::Caller},
        {{"kelbra.cnf", "pcb", "N"}, "KELBRA_COM4", "STDIO", StdioOwner::Caller},
        {{"kelbra.cnf", "pcb", "LOCAL"}, "KELBRA_COM1", "stdio", StdioOwner::SysopTerminal},
        {{"kelbra.cnf"}, "KELBRA_COM1", "stdio", StdioOwner::SysopTerminal},
        {{"kelbra.cnf", "pcb"}, "KELBRA_COM1", "fd:3", StdioOwner::SysopTerminal},
        {{"kelbra.cnf", "pcb"}, "KELBRA_COM9", "stdio", StdioOwner::SysopTerminal},
        {{"kelbra.cnf", "pcb"}, "KELBRA_COM1", "stdio:x", StdioOwner::SysopTerminal},
    };
    for (const Case& c : cases) {
        TestDoor t;
        SetEnv(t->platform, c.variable, c.value);
        EXPECT_EQ(StdioOwnerFor(t->platform, c.args), c.owner)
            << c.variable << "=" << c.value << " with " << c.args.size() << " words";
    }
}

// A BBS that names the node's terminal by its handle (fd:0) or its device, or hands over a copy
// of it, still has the caller on standard input and output: the caller has them, never the
// sysop's screen and keys, the terminal is made raw while the door has it and given back cooked,
// and a console named on that same terminal is not drawn there.
TEST(StdioOwnerDecision, TheCallersTerminalByHandleOrDeviceIsStandardInputAndOutput) {
    int master, slave;
    winsize ws{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    std::string device = ttyname(slave);
    Child c = RunInChild([&](int report) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        int copy = fcntl(slave, F_DUPFD, 20);
        int other[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, other);
        std::vector<std::string> args = {"kelbra.cnf", "pcb"};
        const std::string values[] = {"fd:0", "fd:1", "fd:" + std::to_string(copy), device,
                                      "fd:" + std::to_string(other[0])};
        for (const std::string& v : values) {
            auto p = std::make_unique<Platform>();
            p->env.useProcessEnvironment = false;
            SetEnv(*p, "KELBRA_COM1", v);
            Say(report, StdioOwnerFor(*p, args) == StdioOwner::Caller ? "caller " : "sysop ");
        }
        // The sysop's terminal cannot be taken for the line either.
        {
            auto sysop = std::make_unique<Platform>();
            sysop->env.useProcessEnvironment = false;
            SetEnv(*sysop, "KELBRA_COM1", "fd:0");
            if (BindLineFromEnvironment(*sysop, 1).status == LineBinding::Unusable)
                Say(report, "refused ");
        }
        auto owned = std::make_unique<Platform>();
        Platform& p = *owned;
        p.env.useProcessEnvironment = false;
        SetEnv(p, "KELBRA_COM1", "fd:0");
        SetEnv(p, "KELBRA_CONSOLE", device);
        p.stdioOwner = StdioOwnerFor(p, args);
        if (!AttachConsoleTerminal(p)) Say(report, "no console ");
        if (BindLineFromEnvironment(p, 1).status == LineBinding::Bound) Say(report, "bound ");
        termios t{};
        tcgetattr(master, &t);
        if ((t.c_lflag & (ICANON | ECHO)) == 0) Say(report, "raw ");
        ReleaseLine(p);
        tcgetattr(master, &t);
        if ((t.c_lflag & ICANON) != 0) Say(report, "cooked ");
        if (fcntl(STDIN_FILENO, F_GETFD) == 0) Say(report, "stdin kept");
    });
    EXPECT_EQ(c.report,
              "caller caller caller caller sysop refused no console bound raw cooked stdin kept");
    close(slave);
    close(master);
}

// With the caller on standard input and output, the sysop's screen is drawn on the terminal
// KELBRA_CONSOLE names; anything else leaves it headless.
TEST(SysopConsole, DrawnOnTheTerminalKelbraConsoleNames) {
    TestDoor t;
    Platform& p = t->platform;
    // A FIFO or a regular file is no terminal: refused without waiting in open() for a writer.
    const std::string fifo = (t.doorDir / "console.fifo").string();
    const std::string file = (t.doorDir / "console.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    t.WriteFile("console.txt", "not a terminal");
    for (const std::string& none :
         {std::string(), std::string("/dev/null"), std::string("/no/such/terminal"), fifo, file}) {
        SetEnv(p, "KELBRA_CONSOLE", none);
        EXPECT_FALSE(AttachConsoleTerminal(p)) << none;
        EXPECT_FALSE(p.video.hostTerminal) << none;
    }
    int master, slave;
    winsize ws{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    SetEnv(p, "KELBRA_CONSOLE", ttyname(slave));
    ASSERT_TRUE(AttachConsoleTerminal(p));
    EXPECT_TRUE(p.video.hostTerminal);
    const std::string word = "Kelbra";
    for (std::size_t i = 0; i < word.size(); ++i)
        PutCell(p, static_cast<int>(i), 0, static_cast<uint8_t>(word[i]), 0x0e);
    PresentVideo(p);
    std::string drawn;
    Deadline d;
    while (drawn.find(word) == std::string::npos && d.Left() > 0) drawn += PeerRead(master, 1);
    EXPECT_NE(drawn.find(word), std::string::npos);
    int console = p.video.inFd;
    RestoreVideo(p);
    close(console);
    close(slave);
    close(master);
}

}  // namespace

}  // namespace kelbra
