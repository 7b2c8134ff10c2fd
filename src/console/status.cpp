/*
 * The status line calls have empty bodies, leaving door and screen unchanged.
 */
#include "door/door.h"
#include "console/status.h"

void DrawStatusLine([[maybe_unused]] Door& door, [[maybe_unused]] int mode) {  }
void OpenStatusLine([[maybe_unused]] Door& door) {  }
void CloseStatusLine([[maybe_unused]] Door& door) {  }
