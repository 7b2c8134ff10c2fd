// The forced log-off: the bookkeeping the door does itself for a caller who was lost or forced
// off (USERS day fields, log-off screen, caller-log lines, a due event, ENDPCB).
#pragma once

#include <cstdint>

namespace kelbra {

struct Door;

void ForcedLogoff(Door& door);
void WriteLogoffLines(Door& door, int16_t minutesUsed);

}  // namespace kelbra
