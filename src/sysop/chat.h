// The sysop's chat with the caller (F10): both type on both screens, the caller in white and the
// sysop in green, with word wrap, until the sysop presses ESC or the session has to end.
#pragma once

namespace kelbra {

struct Door;

// Does nothing while a chat runs already (F10 pressed inside chat).
void SysopChat(Door& door);

}  // namespace kelbra
