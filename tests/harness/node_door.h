// The real door program on a multi-node board: one door directory, one USERS file and one caller
// log shared by every node, and per node a PCBoard directory of its own (PCBOARD.SYS for that
// node's caller, PCBOARD.DAT naming the shared files and COM1). A visit runs the program with its
// COM1 bound to one end of a socket pair (KELBRA_COM1=fd:N) and plays the caller at the other end,
// answering each prompt once it has arrived, so any number of visits can run at once in threads.
// Everything runs on the wall clock: every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelbra {

struct NodeBoard {
    std::filesystem::path root;     // removed afterwards
    std::filesystem::path doorDir;  // the shared door directory (the program's current one)
    std::filesystem::path pcbDir;   // the shared USERS and caller log
    int nodes = 0;
    std::vector<std::string> pcbSys;  // each node's PCBOARD.SYS as the BBS writes it for a call

    NodeBoard(const std::string& name, int nodes);
    ~NodeBoard();
    NodeBoard(const NodeBoard&) = delete;
    NodeBoard& operator=(const NodeBoard&) = delete;

    // Node k's caller (0-based): USERS record k + 1.
    static std::string PlayerName(int node);
    // The PCBoard directory argument of node k, as the door is given it.
    static std::string NodeArgument(int node);
    std::string Read(const std::filesystem::path& relative) const;  // "" when missing
};

struct NodeVisit {
    // The caller hangs up at the title screen instead of playing.
    bool hangUpAtTitle = false;
    // The door gets SIGKILL this long (-1: never) after the caller's answer to prompt
    // killAfterAnswer of a played visit (1 to 5; 0: after the door was started).
    int64_t killAfterMicroseconds = -1;
    int killAfterAnswer = 0;
    int timeoutSeconds = 60;
};

struct NodeVisitResult {
    int exitCode = -1;    // -1 after a signal or a time-out
    bool killed = false;  // ended by the SIGKILL the visit asked for
    bool timedOut = false;
    std::string received;  // what the caller got, escape sequences taken out
    double seconds = 0;    // the visit's wall time
};

// Writes the node's PCBOARD.SYS afresh, as the BBS does for every call (a door that lost its
// caller blanks it), and runs one visit.
NodeVisitResult RunNodeVisit(const NodeBoard& board, int node, const NodeVisit& visit);

// The text of what a caller received, escape sequences taken out.
std::string PlainText(const std::string& raw);

}  // namespace kelbra
