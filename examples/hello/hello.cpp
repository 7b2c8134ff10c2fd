// hello: a door on the Kelbra door kit. It greets the caller by name, shows the display file
// HELLO a page at a time, asks one question and hands the caller back to the BBS.
//
// Every wait of the kit (GetLine, GetKey, the More: prompt) watches the caller's time limit and
// the carrier: a caller who runs out of time or hangs up comes back from it with forcedExit set,
// and the door must then leave through ExitDoor, which logs the caller off and writes the
// caller's record and PCBOARD.SYS back for the BBS.
//
//   hello hello.cnf PCBOARD_DIR [LOCAL]
#include <memory>
#include <string>
#include <vector>

#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/session.h"
#include "platform/endpoint.h"
#include "support/ends.h"
#include "sysop/sysop.h"

using namespace kelbra;

namespace {

void ExitIfForced(Door& door) {
    if (door.session.forcedExit) ExitDoor(door);
}

[[noreturn]] void Visit(Door& door) {
    StartDoor(door);  // reads PCBOARD.SYS, PCBOARD.DAT and USERS (or the local defaults)
    door.session.programName = "Hello";  // shown on the sysop's status line

    ClearScreen(door);
    DisplayLine(door, "$YELLOW$Hello, @USER@!$CYAN$ You have @TIMELEFT@ minutes left.");
    NewLine(door);
    DisplayFile(door, "HELLO");  // with "More:" after each screenful
    ExitIfForced(door);

    NewLine(door);
    DisplayText(door, "$GREEN$What is your favourite colour? $WHITE$");
    Text255 answer;
    GetLine(door, answer, 20);
    ExitIfForced(door);

    door.session.params.text2 = answer.View();
    DisplayLine(door, "$GREEN$$2$, a fine colour. Goodbye, @FIRST@!");
    PressEnter(door);  // so that the goodbye stays on the screen until it is read
    SendDefaultColour(door);
    ExitDoor(door);
}

}  // namespace

int main(int argc, char** argv) {
    auto door = std::make_unique<Door>();
    auto sysop = std::make_unique<SysopState>();  // the sysop's part, beside the door
    std::vector<std::string> args(argv + 1, argv + argc);
    // Who owns standard input and output is decided before the terminal is claimed: the caller
    // when a port is bound to stdio, else the sysop's screen.
    door->platform.stdioOwner = StdioOwnerFor(door->platform, args);
    InitRealPlatform(*door);
    InstallSysopHooks(*door, *sysop);  // the sysop's function keys, chat and shell
    int code = 0;
    try {
        try {
            RunModuleDefaults(*door, args);
            Visit(*door);
        } catch (const RuntimeFailure& failure) {
            RuntimeFailureHook(*door, failure);  // reports it and ends through FatalError
        }
    } catch (const DoorEnd& end) {  // ExitDoor and the fatal errors end here
        code = end.exitCode;
    } catch (const RuntimeFailure&) {
        code = 99;
    }
    RestorePlatform(*door);  // the terminal as it was found
    return code;
}
