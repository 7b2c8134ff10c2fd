// What every fuzz target shares: the split of an input into a header and sections, a fresh test
// door per input (its own temporary door and PCBoard directories, removed afterwards), the check
// that an operation gave back every file handle and DOS memory block it took, and the report of
// a broken guarantee, which stops the fuzzer with the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "support/ends.h"

namespace kelbra {

namespace fuzz {

// The bytes that separate the sections of an input; rare in the files the targets read, and in
// every target's dictionary so that the fuzzer can make new sections.
inline constexpr std::string_view kSplit = "\x1f\x1e";

struct Input {
    // The first bytes as settings; those beyond the input's end read as 0.
    std::string header;
    // The rest, split at kSplit; sections beyond the last read as empty.
    std::vector<std::string> sections;

    uint8_t Byte(std::size_t i) const {
        return i < header.size() ? static_cast<uint8_t>(header[i]) : 0;
    }
    int32_t Int32(std::size_t i) const;
    std::string_view Section(std::size_t i) const;
};

Input SplitInput(const uint8_t* data, std::size_t size, std::size_t headerSize);
// The inverse, for the seed maker: header (padded or cut to its size) and sections joined.
std::string JoinInput(std::string header, std::size_t headerSize,
                      const std::vector<std::string>& sections);

// A door waiting for input that never comes ends the run as a hang: well before libFuzzer's own
// time-out, with the idle steps counted on the simulated clock.
inline constexpr uint64_t kIdleStepLimit = 200'000;

// The door a target drives: a test door of the harness (TestDoor, or TextDoor with the text
// modules' settings) whose simulated clock has the fuzz targets' idle-step limit.
template <typename TestHarness>
struct TargetDoor : TestHarness {
    TargetDoor() { (**this).platform.clock.idleStepLimit = kIdleStepLimit; }
};

// Runs a piece of the door; false when it ended the program (DoorEnd) or failed the way the old
// runtime did (RuntimeFailure). Both are outcomes the door allows; anything else escapes to the
// fuzzer as a fault.
template <typename F>
bool Returns(F&& run) {
    try {
        run();
        return true;
    } catch (const DoorEnd&) {
        return false;
    } catch (const RuntimeFailure&) {
        return false;
    }
}

// Open DOS handles above the standard devices, and allocated DOS memory blocks.
int OpenHandles(Door& door);
std::size_t DosBlocks(Door& door);

// A broken guarantee: prints what broke and aborts, so that the fuzzer keeps the input.
// A message given as a literal costs nothing while the guarantee holds; a target whose check runs
// often (per byte, per action) makes a composed message only once the check has failed.
[[noreturn]] void Broken(const char* target, std::string_view what);
inline void Require(bool ok, const char* target, std::string_view what) {
    if (!ok) Broken(target, what);
}

// What a door held before an operation, checked again after it returned normally.
struct Holdings {
    int handles = 0;
    std::size_t blocks = 0;
    static Holdings Of(Door& door) { return {OpenHandles(door), DosBlocks(door)}; }
};
void RequireReleased(Door& door, const Holdings& before, const char* target);

}  // namespace fuzz

}  // namespace kelbra
