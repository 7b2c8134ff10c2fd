// The platform as a whole: its simulated form for tests.
#include "platform/platform.h"

namespace kelbra {

void InitSimulatedPlatform(Platform& p) {
    p.simulated = true;
    p.clock.simulated = true;
    p.env.useProcessEnvironment = false;
    InitVideo(p, false);
}

}  // namespace kelbra
