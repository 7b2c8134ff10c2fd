// The door's entry: answers --help and --version, then runs the game's main flow as the kit runs
// any door (RunDoor): the run's Door, the module defaults, the ends turned into the exit code.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "game/play.h"
#include "kit/run.h"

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

void PlayGame(Door& door) {
    auto game = std::make_unique<Game>();
    GameMainFlow(door, *game);
}

}  // namespace

}  // namespace kelbra

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (kelbra::AnsweredInfoRequest(args)) return 0;
    // The game's main flow clears its counters before it starts the session itself. Its name is
    // the door's from the first draw of the status line and in every log line, a start-up error's
    // too, never the kit's default.
    return kelbra::RunDoorWith(argc, argv, "Kelbra98", kelbra::PlayGame,
                               {.usage = kelbra::kUsage, .visitStarts = true});
}
