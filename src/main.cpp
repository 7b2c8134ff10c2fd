// The door's entry: builds the run's Door, runs the module defaults in their fixed order and the
// game's main flow, and turns the never-returning ends into the exit code the BBS acts on.
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/session.h"
#include "game/play.h"
#include "platform/endpoint.h"
#include "support/ends.h"
#include "sysop/sysop.h"

int main(int argc, char** argv) {
    auto door = std::make_unique<Door>();
    auto game = std::make_unique<Game>();
    auto sysop = std::make_unique<SysopState>();
    std::vector<std::string> args(argv + 1, argv + argc);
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
