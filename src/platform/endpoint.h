// Which host connection a COM port is: each port is bound through the environment, as drives and
// printers are, by KELBRA_COM1 .. KELBRA_COM8:
//
//   stdio                the caller is on standard input and output
//   fd:N                 an inherited, connected socket or other read-write descriptor
//   tcp:HOST:PORT        the door connects to a BBS waiting for its door on that port
//   listen:[HOST:]PORT   the door waits for one caller to connect (on 127.0.0.1 unless a host
//                        is given)
//   /dev/...             a serial device with a modem
//
// Options follow the form, each after a comma, in any order and case:
//
//   ,telnet              the caller speaks the telnet protocol (telnet.h); on by default for
//                        listen:, where ,notelnet turns it off
//   ,utf8                the caller's terminal speaks UTF-8 rather than code page 437
//                        (utf8line.h)
//
// for instance listen:2323,utf8 or fd:3,telnet. A host that is an IPv6 address is written in
// brackets ([::1]). Every wait (for a connection to
// be made or for a caller to connect) goes through the idle step, so SIGTERM and SIGHUP end it; a
// binding whose wait was ended that way is bound with the carrier already lost, and the session
// ends as it does for a lost caller.
//
// The caller on standard input and output moves the sysop's screen off them: it is headless, or
// drawn on the terminal device that KELBRA_CONSOLE names. That is decided before the platform
// claims a terminal (StdioOwnerFor, in main).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelbra {

struct Platform;
enum class StdioOwner : uint8_t;

enum class LineBinding : uint8_t {
    Bound,     // the line is bound (its carrier may already be lost: see above)
    NotBound,  // no variable for the port: the session runs without one; `message` says what to set
    Unusable,  // the variable names nothing usable: `message` is the text the door ends with
};

struct LineBindResult {
    LineBinding status = LineBinding::NotBound;
    std::string message;
};

enum class EndpointForm : uint8_t { Stdio, Descriptor, Connect, Listen, Device };

struct EndpointSpec {
    EndpointForm form = EndpointForm::Stdio;
    int fd = -1;       // fd:N
    std::string host;  // tcp: and listen: (brackets removed); listen: defaults to 127.0.0.1
    uint16_t port = 0;
    std::string path;  // a device
    bool telnet = false;
    bool utf8 = false;
};

// The variable that binds a port: "KELBRA_COM1" for port 1.
std::string LineVariable(int port);
// Reads a binding's value and its options; false with the reason when it is malformed.
bool ParseEndpoint(std::string_view value, EndpointSpec& spec, std::string& why);
// Binds port 1 to 8 from its variable, replacing any line bound before.
LineBindResult BindLineFromEnvironment(Platform& p, int port);
// Binds a parsed form with the protocol layers its options ask for; `variable` and `value` only
// name it in messages.
LineBindResult BindEndpoint(Platform& p, const EndpointSpec& spec, std::string_view variable,
                            std::string_view value);

// Who has standard input and output in a run with this command line (without the program's
// name): the caller when a port is bound to stdio, or to a descriptor or device that is the same
// file as standard input or output (device and inode), and the run is not a local test (LOCAL as
// the last word, or too few words for a session at all); else the sysop's terminal.
StdioOwner StdioOwnerFor(Platform& p, const std::vector<std::string>& args);
// For a run whose caller has standard input and output: draws the sysop's screen on the terminal
// device KELBRA_CONSOLE names. False (and headless) when it names none, no terminal, or the
// caller's own terminal (standard input or output). The
// descriptor stays open, close-on-exec, for the rest of the process.
bool AttachConsoleTerminal(Platform& p);

}  // namespace kelbra
