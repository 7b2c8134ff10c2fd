// The door's entry: builds the run's Door, runs the module defaults in their fixed order and the
// game's main flow, and turns the never-returning ends into the exit code the BBS acts on.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/session.h"
#include "game/play.h"
#include "platform/endpoint.h"
#include "support/ends.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

constexpr char kUsage[] =
    "Usage: kelbra CONFIG_FILE PCBOARD_DIR [MODE] [LOCAL]\n"
    "       kelbra --help | --version\n"
    "\n"
    "Kelbra, a tiles-and-dice game door for PCBoard-compatible BBSes.\n"
    "The BBS starts it in the door's directory with the door's configuration file and the\n"
    "PCBoard directory that holds PCBOARD.SYS and PCBOARD.DAT. LOCAL as the last word is a\n"
    "sysop's test at this terminal, without PCBOARD.SYS and without a caller.\n"
    "\n"
    "  kelbra kelbra.cnf /bbs/pcb        a caller sent by the BBS\n"
    "  kelbra kelbra.cnf pcb LOCAL       a local test\n"
    "\n"
    "The caller's line is bound with KELBRA_COM1..KELBRA_COM8 (stdio, fd:N, tcp:HOST:PORT,\n"
    "listen:[HOST:]PORT or a device); KELBRA_CONSOLE names the sysop's terminal, KELBRA_DRIVE_C\n"
    "(and so on) the host directory of a drive letter. Exit code 0: the caller goes back to\n"
    "the BBS; 99: the door gave up, and $door.err says why.\n"
    "kelbra-setup DIR lays out a new door directory. More in kelbra(6).\n";

// --help and --version are answered before the door reads anything else: no BBS passes either
// as a configuration file's name.
bool AnsweredInfoRequest(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    if (args[0] == "--help") {
        std::fputs(kUsage, stdout);
    } else if (args[0] == "--version") {
        std::fputs("kelbra " KELBRA_VERSION "\n", stdout);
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
    std::vector<std::string> args(argv + 1, argv + argc);
    if (AnsweredInfoRequest(args)) return 0;
    auto door = std::make_unique<Door>();
    auto game = std::make_unique<Game>();
    auto sysop = std::make_unique<SysopState>();
    int code = 0;
    // Standard input and output are decided here, before the host terminal claims them: they are
    // the sysop's terminal unless a port is bound to stdio (KELBRA_COMn) and this is no local test.
    door->platform.stdioOwner = StdioOwnerFor(door->platform, args);
    InitRealPlatform(*door);
    InstallSysopHooks(*door, *sysop);
    try {
        try {
            RunModuleDefaults(*door, args);
            GameMainFlow(*door, *game);
        } catch (const RuntimeFailure& failure) {
            RuntimeFailureHook(*door, failure);
        }
    } catch (const DoorEnd& end) {
        code = end.exitCode;
    } catch (const RuntimeFailure&) {
        // A second failure while the hook was reporting the first: still a fatal end.
        code = 99;
    }
    RestorePlatform(*door);
    return code;
}
