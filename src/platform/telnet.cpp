// The telnet layer of a caller's line, on the telnet library: the door's offers, the guard in
// front of the library's parser, and the events that become data, answers and the terminal's
// description.
#include "platform/telnet.h"

#include <libtelnet.h>

#include <cstddef>  // before the library's header, which uses size_t without including it
#include <cstring>

namespace kelbra {

namespace {

enum Scan : uint8_t { kData, kIac, kVerb, kOption, kSub, kSubIac };

constexpr uint8_t kIacByte = TELNET_IAC;

// The options the door takes part in: it echoes and suppresses go-ahead itself, and asks the
// caller for the window size and the terminal type. Everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

bool Subnegotiated(uint8_t option) {
    return option == TELNET_TELOPT_NAWS || option == TELNET_TELOPT_TTYPE;
}

bool Verb(uint8_t b) {
    return b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT;
}

}  // namespace

bool WireQueue::Append(const uint8_t* data, int count) {
    if (count <= 0) return true;
    if (count > Room()) return false;
    if (end + count > kCapacity) {
        std::memmove(bytes, bytes + start, static_cast<std::size_t>(Size()));
        end -= start;
        start = 0;
    }
    std::memcpy(bytes + end, data, static_cast<std::size_t>(count));
    end += count;
    return true;
}

void WireQueue::Consume(int count) {
    start += count < Size() ? count : Size();
    if (start == end) start = end = 0;
}

TelnetLayer::TelnetLayer(WireQueue& out) : out_(out) {
    telnet_ = telnet_init(kOptions, &TelnetLayer::OnEvent, 0, this);
}

TelnetLayer::~TelnetLayer() {
    if (telnet_) telnet_free(telnet_);
}

void TelnetLayer::Start() {
    if (!telnet_) return;
    answering_ = true;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetLayer::AfterIac(uint8_t b) {
    if (b == TELNET_SB) {
        scan_ = kOption;  // IAC SB stays held until the option is known
        return;
    }
    Pass(kIacByte);
    Pass(b);
    scan_ = Verb(b) ? kVerb : kData;
}

void TelnetLayer::Guard(uint8_t b) {
    switch (scan_) {
        case kData:
            if (b == kIacByte)
                scan_ = kIac;
            else
                Pass(b);
            return;
        case kIac:
            return AfterIac(b);
        case kVerb:
            Pass(b);
            scan_ = kData;
            return;
        case kOption:
            keep_ = Subnegotiated(b);
            subnegotiated_ = 0;
            scan_ = kSub;
            if (keep_) {
                Pass(kIacByte);
                Pass(TELNET_SB);
                Pass(b);
            }
            return;
        case kSub:
            if (b == kIacByte) {
                scan_ = kSubIac;
            } else if (keep_ && subnegotiated_ < kMostSubnegotiation) {
                Pass(b);
                ++subnegotiated_;
            }
            return;
        case kSubIac:
            if (b == kIacByte) {
                scan_ = kSub;
                if (keep_ && subnegotiated_ < kMostSubnegotiation) {
                    Pass(kIacByte);
                    Pass(kIacByte);
                    ++subnegotiated_;
                }
                return;
            }
            // The end, or a command that breaks the subnegotiation off: the library sees a
            // subnegotiation that ends properly either way, and then the command.
            if (keep_) {
                Pass(kIacByte);
                Pass(TELNET_SE);
            }
            keep_ = false;
            if (b == TELNET_SE)
                scan_ = kData;
            else
                AfterIac(b);
            return;
        default:
            scan_ = kData;
            return;
    }
}

int TelnetLayer::Receive(const uint8_t* bytes, int count, uint8_t* data) {
    data_ = data;
    dataCount_ = 0;
    dataRoom_ = count;
    // A received byte gives at most two answer bytes (a refusal, or the terminal type request
    // after an agreement), plus the one request.
    answering_ = out_.Room() >= 2 * count + 16;
    for (int at = 0; at < count; at += kChunk) {
        int n = count - at < kChunk ? count - at : kChunk;
        filteredCount_ = 0;
        for (int i = 0; i < n; ++i) Guard(bytes[at + i]);
        if (telnet_ && filteredCount_ > 0)
            telnet_recv(telnet_, reinterpret_cast<const char*>(filtered_),
                        static_cast<std::size_t>(filteredCount_));
    }
    data_ = nullptr;
    return dataCount_;
}

void TelnetLayer::Send(const uint8_t* bytes, int count) {
    if (!telnet_ || count <= 0) return;
    sending_ = true;
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    sending_ = false;
}

void TelnetLayer::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetLayer*>(self)->Event(*event);
}

void TelnetLayer::Data(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (afterCr_) {
            afterCr_ = false;
            if (b == 0 || b == '\n') continue;
        }
        if (b == '\r') afterCr_ = true;
        if (data_ && dataCount_ < dataRoom_) data_[dataCount_++] = b;
    }
}

void TelnetLayer::Answer(const uint8_t* bytes, std::size_t count) {
    int n = static_cast<int>(count);
    if (sending_) {
        out_.Append(bytes, n);  // the room was checked for the data
        return;
    }
    if (!answering_ || !out_.Append(bytes, n)) ++droppedAnswers_;
}

void TelnetLayer::Event(telnet_event_t& event) {
    switch (event.type) {
        case TELNET_EV_DATA:
            Data(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size);
            break;
        case TELNET_EV_SEND:
            Answer(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size);
            break;
        case TELNET_EV_WILL:
            // The caller agrees to name its terminal: ask for the name.
            if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
                const auto* s = reinterpret_cast<const uint8_t*>(event.sub.buffer);
                terminal_.columns = s[0] << 8 | s[1];
                terminal_.rows = s[2] << 8 | s[3];
            }
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name) {
                std::string name;
                for (const char* c = event.ttype.name; *c && name.size() < kMostTerminalType; ++c)
                    if (*c >= 32 && *c < 127) name += *c;
                terminal_.type = name;
            }
            break;
        default:
            // A break, an interrupt-process, go-ahead and the other commands, the caller's
            // refusals and the library's warnings change nothing.
            break;
    }
}

}  // namespace kelbra
