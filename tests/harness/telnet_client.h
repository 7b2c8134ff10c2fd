// A telnet client of the tests' own, on the telnet library's client side, at the far end of a
// connected socket from the door: it lets the door echo and suppress go-ahead, tells its window
// size and terminal type when the door asks, and keeps everything the door sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace kelbra {

struct TelnetClient {
    TelnetClient(int socket, int columns, int rows, std::string terminalType);
    ~TelnetClient();  // closes the socket
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;

    // Takes what the door has sent, waiting at most `milliseconds` for the first of it; false
    // once the door has closed its end.
    bool Take(int milliseconds = 0);
    // Keys as a telnet client sends them: Enter is CR LF.
    void Type(std::string_view keys);

    int fd;
    std::string raw;            // every byte on the wire
    std::string data;           // the door's data, as the library decoded it
    std::vector<int> doorWill;  // the options the door offered, in order
    bool closed = false;        // the door's end is gone
    bool writeFailed = false;   // a reply or a key did not go out whole
    // Called with each piece of the door's data as it is decoded.
    std::function<void(std::string_view)> onData;

  private:
    static void OnEvent(telnet_t* t, telnet_event_t* e, void* self);

    int columns_;
    int rows_;
    std::string type_;
    telnet_t* telnet_;
};

}  // namespace kelbra
