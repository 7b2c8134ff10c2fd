// The telnet protocol on a caller's line: a protocol layer (line.h) between the host descriptor
// and the UART, on the telnet library's state tracker, so that the UART sees the bytes a modem
// would have given it.
//
// At the start the door offers to echo and to suppress go-ahead, so that the caller's terminal
// sends keys one at a time, and asks for the window size and the terminal type, which it keeps
// (nothing the door does depends on them yet). Received: negotiations and subnegotiations leave
// the data, IAC IAC is one 255, CR NUL and CR LF are the CR the line editor expects, a break or
// an interrupt-process is ignored. Sent: every 255 is doubled.
//
// The library sees the received stream through a guard that bounds what a peer can make it do:
// a subnegotiation reaches it only for the two options the door asks about, and only its first
// kMostSubnegotiation bytes (the rest is dropped up to its end). Every other subnegotiation is
// dropped whole, compression and environment requests among them, so no received byte ever
// gives more than one data byte.
//
// Wire bytes for the caller (the door's data and the layer's own answers) go into a WireQueue
// the line owns and empties into the descriptor. Data is only encoded when the queue has room
// for it; the answers to a read are dropped when the queue has too little room left for them, so
// a peer that floods negotiations and reads nothing holds a bounded queue.
#pragma once

#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace kelbra {

// Bytes on their way to the host descriptor, in a fixed space.
struct WireQueue {
    static constexpr int kCapacity = 8192;
    uint8_t bytes[kCapacity];
    int start = 0;
    int end = 0;

    int Size() const { return end - start; }
    int Room() const { return kCapacity - Size(); }
    // All of them or none; false when they do not fit.
    bool Append(const uint8_t* data, int count);
    void Consume(int count);
};

// What the caller's terminal said about itself.
struct CallerTerminal {
    std::string type;  // as the terminal names it, at most kMostTerminalType printable bytes
    int columns = 0;   // 0: not told
    int rows = 0;
};

class TelnetLayer {
  public:
    static constexpr int kMostSubnegotiation = 512;
    static constexpr int kMostTerminalType = 40;

    explicit TelnetLayer(WireQueue& out);
    ~TelnetLayer();
    TelnetLayer(const TelnetLayer&) = delete;
    TelnetLayer& operator=(const TelnetLayer&) = delete;

    // The door's offers and requests, queued for the caller.
    void Start();
    // Takes `count` received bytes and writes their data to `data` (room for `count`); returns
    // how many data bytes there were. Answers go to the queue.
    int Receive(const uint8_t* bytes, int count, uint8_t* data);
    // Queues door bytes with their 255s doubled; the queue must have room for twice `count`.
    void Send(const uint8_t* bytes, int count);

    const CallerTerminal& Terminal() const { return terminal_; }
    // Answers dropped for want of room in the queue.
    int64_t DroppedAnswers() const { return droppedAnswers_; }

  private:
    static constexpr int kChunk = 256;  // received bytes looked at in one pass of the guard

    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void Event(telnet_event_t& event);
    void Data(const uint8_t* bytes, std::size_t count);
    void Answer(const uint8_t* bytes, std::size_t count);
    // The guard: appends what the library may see of byte b to filtered_.
    void Guard(uint8_t b);
    void AfterIac(uint8_t b);
    void Pass(uint8_t b) { filtered_[filteredCount_++] = b; }

    WireQueue& out_;
    telnet_t* telnet_ = nullptr;
    CallerTerminal terminal_;
    bool sending_ = false;   // inside Send: the queue's room was checked for the data
    bool answering_ = true;  // this read's answers have room in the queue
    bool afterCr_ = false;   // the last data byte was CR: a NUL or LF after it is dropped
    uint8_t* data_ = nullptr;
    int dataCount_ = 0;
    int dataRoom_ = 0;
    int64_t droppedAnswers_ = 0;
    // Where the received stream is: data, after IAC, after a negotiation verb, at the option of a
    // subnegotiation, inside one, after IAC inside one. An IAC is held back until the byte after
    // it says what it begins.
    uint8_t scan_ = 0;
    bool keep_ = false;      // the current subnegotiation reaches the library
    int subnegotiated_ = 0;  // bytes of it passed so far
    uint8_t filtered_[4 * kChunk];
    int filteredCount_ = 0;
};

}  // namespace kelbra
