#include "door/door.h"

void InitRealPlatform(Door& door) {
    door.platform.simulated = false;
    door.platform.clock.simulated = false;
    InitVideo(door.platform, true);
}
void InitSimulatedPlatform(Door& door) {
    door.platform.simulated = true;
    door.platform.clock.simulated = true;
    door.platform.env.useProcessEnvironment = false;
    InitVideo(door.platform, false);
}
void RestorePlatform(Door& door) { RestoreVideo(door.platform); }
