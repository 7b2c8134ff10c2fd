// hello: a door on the Kelbra door kit. It greets the caller by name, shows the display file
// HELLO a page at a time, asks one question and hands the caller back to the BBS.
//
// Every wait of the kit (GetLine, GetKey, the More: prompt) watches the caller's time limit and
// the carrier: a caller who runs out of time or hangs up comes back from it with ForcedExit set,
// and the door then leaves through ExitDoor, which logs the caller off and writes the caller's
// record and PCBOARD.SYS back for the BBS.
//
//   hello hello.cnf PCBOARD_DIR [LOCAL]
#include <kelbra/kit.h>

#include <string>

namespace {

void ExitIfForced(kelbra::Door& door) {
    if (kelbra::ForcedExit(door)) kelbra::ExitDoor(door);
}

void Visit(kelbra::Door& door) {
    using namespace kelbra;
    ClearScreen(door);
    DisplayLine(door, "$YELLOW$Hello, @USER@!$CYAN$ You have @TIMELEFT@ minutes left.");
    NewLine(door);
    DisplayFile(door, "HELLO");  // with "More:" after each screenful
    ExitIfForced(door);

    NewLine(door);
    DisplayText(door, "$GREEN$What is your favourite colour? $WHITE$");
    std::string answer = GetLine(door, 20);  // ends the line once the caller presses Enter
    ExitIfForced(door);

    // The answer is an argument, never read as macros: "@USER@" typed stays "@USER@".
    PrintLine(door, "$GREEN${}, a fine colour. Goodbye, {}!", answer, CallerFirstName(door));
    PressEnter(door);  // so that the goodbye stays on the screen until it is read
    SendDefaultColour(door);
}  // returning from the visit ends the session through ExitDoor

}  // namespace

int main(int argc, char** argv) {
    return kelbra::RunDoor(argc, argv, "Hello", Visit);
}
