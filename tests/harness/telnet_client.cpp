/*
 * Plays the client end of a telnet session over a connected socket, with libtelnet doing the
 * protocol. Take reads the socket and feeds the library, which calls OnEvent with decoded data,
 * negotiations and the bytes it wants sent. Type goes through the library too, so keys and replies
 * reach the socket by the one write in OnEvent.
 */
#include "harness/telnet_client.h"

#include <libtelnet.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <utility>

namespace kelbra {

namespace {

// Each row names an option, what this end does and what it lets the door do; the row with -1 ends
// the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

TelnetClient::TelnetClient(int socket, int columns, int rows, std::string terminalType)
    : fd(socket),
      columns_(columns),
      rows_(rows),
      type_(std::move(terminalType)),
      telnet_(telnet_init(kOptions, &OnEvent, 0, this)) {}

TelnetClient::~TelnetClient() {
    telnet_free(telnet_);
    close(fd);
}

void TelnetClient::OnEvent(telnet_t* t, telnet_event_t* e, void* self) {
    auto* c = static_cast<TelnetClient*>(self);
    switch (e->type) {
        case TELNET_EV_SEND:
            if (write(c->fd, e->data.buffer, e->data.size) != static_cast<ssize_t>(e->data.size)) {
                c->writeFailed = true;
                c->closed = true;
            }
            break;
        case TELNET_EV_DATA:
            c->data.append(e->data.buffer, e->data.size);
            if (c->onData) c->onData(std::string_view(e->data.buffer, e->data.size));
            break;
        case TELNET_EV_WILL:
            c->doorWill.push_back(e->neg.telopt);
            break;
        case TELNET_EV_DO:
            if (e->neg.telopt == TELNET_TELOPT_NAWS) {
                // NAWS carries each size as two bytes, high byte first: 80 columns go as 0, 80 and
                // 300 as 1, 44.
                const unsigned char size[4] = {static_cast<unsigned char>(c->columns_ >> 8),
                                               static_cast<unsigned char>(c->columns_),
                                               static_cast<unsigned char>(c->rows_ >> 8),
                                               static_cast<unsigned char>(c->rows_)};
                telnet_begin_sb(t, TELNET_TELOPT_NAWS);
                telnet_send(t, reinterpret_cast<const char*>(size), sizeof size);
                telnet_finish_sb(t);
            }
            break;
        case TELNET_EV_TTYPE:
            if (e->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(t, c->type_.c_str());
            break;
        default:
            break;
    }
}

bool TelnetClient::Take(int milliseconds) {
    int wait = milliseconds;
    while (!closed) {
        pollfd pfd{fd, POLLIN, 0};
        // Only the first poll waits; the later ones take what is already there. A timeout leaves
        // the loop with the connection still open.
        if (poll(&pfd, 1, wait) <= 0) break;
        wait = 0;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            closed = true;
            break;
        }
        raw.append(buf, static_cast<std::size_t>(n));
        telnet_recv(telnet_, buf, static_cast<std::size_t>(n));
    }
    // False can come with new data: what was read before the end is already in raw and data.
    return !closed;
}

void TelnetClient::Type(std::string_view keys) {
    telnet_send(telnet_, keys.data(), keys.size());
}

}  // namespace kelbra
