#include "door/door.h"
#include "platform/memory.h"

uint8_t* DosAllocate([[maybe_unused]] Platform& p, [[maybe_unused]] uint32_t paragraphs, [[maybe_unused]] uint32_t& largestFree) { return {}; }
bool DosFree([[maybe_unused]] Platform& p, [[maybe_unused]] uint8_t* block) { return {}; }
uint32_t DosLargestFree([[maybe_unused]] Platform& p) { return {}; }
