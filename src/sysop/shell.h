// The sysop's shell (F5): the sysop's terminal is lent to a command interpreter while the caller
// waits on the open line, and taken back with the door's screen drawn again.
#pragma once

#include <string>

namespace kelbra {

struct Door;

// The interpreter the shell runs: COMSPEC when it is set and not empty, else the sysop's SHELL,
// else /bin/sh.
std::string ShellProgram(Door& door);
// Nothing happens on a door without a sysop terminal: whoever holds standard input and output
// there (the caller, or nobody) must never be handed a shell.
void DosShell(Door& door);

}  // namespace kelbra
