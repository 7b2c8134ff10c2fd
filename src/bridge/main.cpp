// kelbra-bridge: runs the door for a BBS that passes DOOR32.SYS or DOOR.SYS (bridge.h).
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bridge/bridge.h"

namespace kelbra {

namespace {

// Turns the process's arguments and the local clock into one RunBridge call, whose return value
// becomes the exit code. main sets up the signals, lets AnsweredInfoRequest deal with a request
// for text about the program, and only when that returns false takes the time and starts the
// bridge.
constexpr char kUsage[] =
    "Usage: kelbra-bridge DROPFILE [options] -- DOOR_COMMAND...\n"
    "       kelbra-bridge --help | --version\n"
    "\n"
    "Runs a PCBoard door for a BBS that passes DOOR32.SYS or DOOR.SYS: reads the drop file,\n"
    "makes the PCBoard directory named in the door command (PCBOARD.SYS, USERS, PCBOARD.DAT\n"
    "from PCBOARD.DAT.template), binds COM1 to the caller, runs the door and writes the\n"
    "caller's time and record back. Started in the door's directory; the door command is run\n"
    "as it is, without a shell or a PATH search, so its first word is a path:\n"
    "\n"
    "  kelbra-bridge /bbs/node1/DOOR32.SYS -- /usr/games/kelbra kelbra.cnf node1\n"
    "\n"
    "Options:\n"
    "  --alias            the caller's name is the drop file's alias\n"
    "  --local            comm type 0 or COM0: is a local session, not standard I/O\n"
    "  --template FILE    the PCBOARD.DAT template (default PCBOARD.DAT.template)\n"
    "  --store FILE       the record store (default bridge.usr)\n"
    "  --log FILE         the log (default bridge.log)\n"
    "  --com BINDING      the caller's line (KELBRA_COM1) instead of the drop file's\n"
    "\n"
    "Exit code: the door's; 99 when the drop file or the command line is refused.\n"
    "More in kelbra-bridge(1).\n";

// --help and --version are answered before the bridge reads anything else.
bool AnsweredInfoRequest(const std::vector<std::string>& args) {
    // Only the first argument is looked at, so a --help further on, such as one in the door
    // command after --, does not print the bridge's usage here. An empty command line is no
    // request either and goes on to RunBridge.
    if (args.empty()) return false;
    if (args[0] == "--help") {
        std::fputs(kUsage, stdout);
    } else if (args[0] == "--version") {
        std::fputs("kelbra-bridge " KELBRA_VERSION "\n", stdout);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

}  // namespace kelbra

int main(int argc, char** argv) {
    using namespace kelbra;
    // Before anything else: an end request from the BBS may come at once.
    InstallBridgeSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (AnsweredInfoRequest(args)) return 0;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // struct tm counts years from 1900 and months from 0, while CallTime wants four digits and 1
    // to 12: tm_year 125 with tm_mon 0 becomes 2025 and month 1.
    CallTime at{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
    return RunBridge(args, at);
}
