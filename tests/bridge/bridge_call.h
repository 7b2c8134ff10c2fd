// The real bridge (and through it the real door) started as a BBS starts it, with the caller
// where that BBS puts it: one end of a socket pair at a handle the drop file names, a socket pair
// as standard input and output, or a pseudo-terminal as standard input and output and the
// controlling terminal (a BBS that runs its doors on the node's terminal). The test plays the
// caller on the other end. Like the door's own end-to-end tests these run on the wall clock, so
// every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelbra {

enum class BridgeLink {
    Handle,       // a socket pair's end at descriptor `handle`; standard input and output /dev/null
    StdioSocket,  // a socket pair's end as standard input and output
    Pty,          // a pseudo-terminal (80x25, cooked as made) as standard input and output
    // A loopback port the board waits on for its door, as a board that hands over no socket
    // offers one: "{srvPort}" in the arguments becomes its number, the caller's end is the
    // door's connection to it; standard input and output /dev/null.
    Port,
};

struct BridgeCall {
    pid_t pid = -1;
    int caller = -1;  // the caller's end: the socket, or the pseudo-terminal's master
    int status = 0;
    bool ended = false;
    std::string raw;
    std::size_t seen = 0;  // the plain text up to here has been matched already

    // Starts the bridge in `dir` (its own process group) with standard error to bridge.err there.
    // With `termPending` the bridge starts with a SIGTERM already sent and still blocked, as from
    // a BBS that ends the node while it starts the door.
    BridgeCall(const std::filesystem::path& dir, const std::vector<std::string>& args,
               BridgeLink link, int handle = 9, bool termPending = false);
    ~BridgeCall();
    BridgeCall(const BridgeCall&) = delete;
    BridgeCall& operator=(const BridgeCall&) = delete;

    // What the caller's terminal shows, without the escape sequences.
    std::string Plain() const;
    bool WaitFor(const std::function<bool()>& done, int seconds = 20);
    // Waits for text that comes after everything matched so far.
    bool WaitForText(const std::string& text, int seconds = 20);
    void Type(const std::string& keys);
    void HangUp();
    // The bridge's exit code; -1 when it did not end in time or ended by a signal.
    int Exit(int seconds = 20);
    // A signal to the bridge's process group: the bridge and the door.
    void SignalGroup(int signal);

  private:
    void ReadOnce(int milliseconds);
};

// A whole visit from the board's strike prompt to the closing screen: one tile struck (by the
// number of the roll, or by `keys` when given, which must strike one tile), quit, no second game,
// no winners list.
void PlayFromStrikePrompt(BridgeCall& call, const std::string& firstName, const std::string& keys);
// From the visit's closing words on.
void PlayToTheEnd(BridgeCall& call, const std::string& firstName);
// A whole visit from the title screen.
void PlayVisit(BridgeCall& call, const std::string& firstName);

}  // namespace kelbra
