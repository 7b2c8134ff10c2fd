#include "door/door.h"
#include "sysop/sysop.h"

void SysopKeyHook([[maybe_unused]] Door& door) {  }
void DispatchSysopKey([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t scanCode) {  }
void CheckChatRequests([[maybe_unused]] Door& door) {  }
