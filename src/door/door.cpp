// The Door as a whole: setting up its platform's real form for a run, and giving the host
// terminal back at the end.
#include "door/door.h"

#include <unistd.h>

#include <climits>

#include "platform/endpoint.h"
#include "platform/line.h"
#include "platform/platform.h"
#include "platform/printer.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace kelbra {

void InitRealPlatform(Door& door) {
    Platform& p = door.platform;
    p.simulated = false;
    p.clock.simulated = false;
    p.env.useProcessEnvironment = true;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) p.files.currentDirectory = cwd;
    InstallRunSignals();
    InitVideo(p, p.stdioOwner == StdioOwner::SysopTerminal);
    // Standard input and output are the caller's: the sysop's screen goes to KELBRA_CONSOLE's
    // terminal, or nowhere.
    if (p.stdioOwner == StdioOwner::Caller) AttachConsoleTerminal(p);
}

void RestorePlatform(Door& door) {
    PrinterClose(door.platform);
    RestoreVideo(door.platform);
    // The caller's descriptors go back as they were found (a tty's modes, blocking flags).
    ReleaseLine(door.platform);
}

}  // namespace kelbra
