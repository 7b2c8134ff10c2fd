// The telnet layer of a caller's line on arbitrary bytes both ways. Received bytes arrive in
// pieces of input-chosen sizes; door bytes are sent in pieces between them, with the caller
// reading the wire queue now and then (or never, a peer that floods and reads nothing).
//
// What holds: a read gives no more data bytes than it took in; the data is exactly what a plain
// reading of the stream gives (IAC IAC is one 255, negotiations, commands and whole
// subnegotiations leave nothing, a NUL or LF after CR is dropped), so no subnegotiation byte
// leaks into it; the terminal's description stays within its bounds; a send queues the door's
// bytes with each 255 doubled and nothing else; the queue never passes its capacity; and a
// telnet peer reading everything the layer wrote gets back exactly the door's bytes.
//
// Header: flags (bit 0 the layer starts with its offers, bit 1 the caller reads the queue after
// every piece). Section 0: the received bytes. Section 1: piece sizes, one byte each (3 * b + 1,
// in turn; one piece of everything when empty). Section 2: the door's bytes.
#include <cstddef>  // before the library's header, which uses size_t without including it
#include <string>
#include <vector>

#include "fuzz_door.h"
#include "platform/telnet.h"

#include <libtelnet.h>

using namespace kelbra;

namespace {

constexpr const char* kTarget = "telnet";
constexpr std::size_t kHeader = 1;

const uint8_t* U8(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// The data a received stream carries, read plainly: the reference the layer is held to.
std::string PlainData(std::string_view stream) {
    enum { kData, kIac, kVerb, kOption, kSub, kSubIac } state = kData;
    std::string data;
    auto afterIac = [&](uint8_t b) {
        if (b == TELNET_IAC) {
            data += static_cast<char>(TELNET_IAC);
            state = kData;
        } else if (b == TELNET_SB) {
            state = kOption;
        } else if (b >= TELNET_WILL) {
            state = kVerb;
        } else {
            state = kData;
        }
    };
    for (char c : stream) {
        auto b = static_cast<uint8_t>(c);
        switch (state) {
            case kData:
                if (b == TELNET_IAC)
                    state = kIac;
                else
                    data += c;
                break;
            case kIac:
                afterIac(b);
                break;
            case kVerb:
                state = kData;
                break;
            case kOption:
                state = kSub;
                break;
            case kSub:
                if (b == TELNET_IAC) state = kSubIac;
                break;
            case kSubIac:
                if (b == TELNET_IAC)
                    state = kSub;
                else if (b == TELNET_SE)
                    state = kData;
                else
                    afterIac(b);
                break;
        }
    }
    std::string out;
    bool afterCr = false;
    for (char c : data) {
        if (afterCr) {
            afterCr = false;
            if (c == '\0' || c == '\n') continue;
        }
        afterCr = c == '\r';
        out += c;
    }
    return out;
}

// The caller's end: a telnet peer that takes everything the layer wrote and keeps its data.
struct Peer {
    static constexpr telnet_telopt_t kNone[] = {{-1, 0, 0}};  // it refuses every option
    telnet_t* telnet = telnet_init(kNone, &OnEvent, 0, this);
    std::string data;
    ~Peer() { telnet_free(telnet); }
    static void OnEvent(telnet_t*, telnet_event_t* e, void* self) {
        if (e->type == TELNET_EV_DATA)
            static_cast<Peer*>(self)->data.append(e->data.buffer, e->data.size);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    const uint8_t flags = in.Byte(0);
    std::string_view received = in.Section(0);
    std::string_view sizes = in.Section(1);
    std::string_view door = in.Section(2);

    WireQueue queue;
    TelnetLayer layer(queue);
    std::string wire;  // everything the caller has read from the queue
    auto read = [&] {
        wire.append(reinterpret_cast<const char*>(queue.bytes + queue.start),
                    static_cast<std::size_t>(queue.Size()));
        queue.Consume(queue.Size());
    };
    auto requireQueue = [&] {
        fuzz::Require(queue.start >= 0 && queue.start <= queue.end &&
                          queue.end <= WireQueue::kCapacity,
                      kTarget, "the wire queue's ends outside it");
    };
    if (flags & 1) layer.Start();

    std::string got;
    std::string sent;
    std::size_t r = 0;
    std::size_t s = 0;
    for (std::size_t piece = 0; r < received.size() || s < door.size(); ++piece) {
        std::size_t n = sizes.empty() ? received.size() + door.size()
                                      : 3 * static_cast<uint8_t>(sizes[piece % sizes.size()]) + 1;
        if (r < received.size()) {
            std::string_view bytes = received.substr(r, n);
            r += bytes.size();
            std::vector<uint8_t> into(bytes.size() + 1);
            int count = layer.Receive(U8(bytes), static_cast<int>(bytes.size()), into.data());
            fuzz::Require(count >= 0 && static_cast<std::size_t>(count) <= bytes.size(), kTarget,
                          std::to_string(count) + " data bytes out of " +
                              std::to_string(bytes.size()) + " received");
            got.append(reinterpret_cast<const char*>(into.data()), static_cast<std::size_t>(count));
            requireQueue();
        }
        if (s < door.size()) {
            std::string_view bytes = door.substr(s, n > 2048 ? 2048 : n);
            s += bytes.size();
            if (queue.Room() < 2 * static_cast<int>(bytes.size())) read();
            int before = queue.Size();
            layer.Send(U8(bytes), static_cast<int>(bytes.size()));
            std::size_t doubled = bytes.size();
            for (char c : bytes) doubled += static_cast<uint8_t>(c) == TELNET_IAC;
            fuzz::Require(queue.Size() - before == static_cast<int>(doubled), kTarget,
                          "a send of " + std::to_string(bytes.size()) + " bytes queued " +
                              std::to_string(queue.Size() - before));
            sent += bytes;
            requireQueue();
        }
        if (flags & 2) read();
    }
    read();

    fuzz::Require(got.size() <= received.size(), kTarget, "more data than bytes received");
    fuzz::Require(got == PlainData(received), kTarget,
                  "the data differs from a plain reading of the stream");
    const CallerTerminal& term = layer.Terminal();
    fuzz::Require(term.type.size() <= TelnetLayer::kMostTerminalType, kTarget,
                  "a terminal type of " + std::to_string(term.type.size()) + " bytes");
    for (char c : term.type)
        fuzz::Require(c >= 32 && c < 127, kTarget, "an unprintable byte in the terminal type");
    fuzz::Require(term.columns >= 0 && term.columns <= 65535 && term.rows >= 0 &&
                      term.rows <= 65535,
                  kTarget, "a window size outside 16 bits");

    Peer peer;
    telnet_recv(peer.telnet, wire.data(), wire.size());
    fuzz::Require(peer.data == sent, kTarget,
                  "the peer read " + std::to_string(peer.data.size()) + " data bytes of the " +
                      std::to_string(sent.size()) + " the door sent");
    return 0;
}
