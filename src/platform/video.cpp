#include "platform/video.h"

#include "platform/platform.h"

void InitVideo(Platform&, bool) {}
void RestoreVideo(Platform&) {}
void PumpKeyboard(Platform&) {}
