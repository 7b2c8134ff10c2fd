// Text, number, date and clock helpers shared by the whole kit and the game, in the BBS's exact
// formats. Every result is a counted text with a stated maximum and is cut at it.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace kelbra {

struct FileAccess;  // support/dosfile.h
struct Platform;

// A heap copy of a counted text, exactly length + 1 bytes (savestr/freestr/appendstr).
struct SavedString {
    uint8_t* block = nullptr;
    SavedString() = default;
    SavedString(const SavedString&) = delete;
    SavedString& operator=(const SavedString&) = delete;
    ~SavedString();
    std::string_view View() const;
};

struct HelperState {
    // The heap budget behind savestr's warning: bytes the door may still take.
    uint32_t heapFree = 256 * 1024;
};

// Numbers and texts.
// Every digit of v, a minus sign first when it is negative; nothing is cut.
Text<20> NumberText(int64_t v);
Text<8> IntToText(int16_t v);
Text<8> LongToText(int32_t v);
Text<8> WordToText(uint16_t v);
int16_t TextToInt(std::string_view s);
uint16_t TextToWord(std::string_view s);
Text<128> InsertCommas(std::string_view s);
Text<8> KilobytesText(const uint8_t* mbfDouble);
Text<4> HexWord(uint16_t v);
Text<2> TwoDigits(int32_t v);
Text<20> RealToText(double v, int width, int decimals);
Text<10> MbfSingleToText(const uint8_t* mbfSingle);
int32_t MbfSingleToLong(const uint8_t* mbfSingle);
int32_t MbfDoubleToLong(const uint8_t* mbfDouble);
double MbfSingleToDouble(const uint8_t* mbfSingle);
double MbfDoubleToDouble(const uint8_t* mbfDouble);

// Strings.
template <std::size_t N>
void UpperCase(Text<N>& t) {
    for (std::size_t i = 0; i < t.len; ++i)
        if (t.data[i] >= 'a' && t.data[i] <= 'z') t.data[i] = static_cast<uint8_t>(t.data[i] - 32);
}
template <std::size_t N>
void TrimRight(Text<N>& t) {
    while (t.len && t.data[t.len - 1] <= 32) --t.len;
}
template <std::size_t N>
void TrimLeft(Text<N>& t) {
    std::size_t i = 0;
    while (i < t.len && t.data[i] <= 32) ++i;
    t.Erase(0, i);
}
Text<80> PadRight(std::string_view s, int width);
int CharPos(std::string_view s, uint8_t c);
void ReplaceText(Text<255>& t, std::string_view oldText, std::string_view newText);
bool EnvFlagOn(Platform& p, std::string_view name);
inline bool BitIsSet(uint8_t value, uint8_t mask) {
    return (value & mask) != 0;
}
inline void SetBitFlag(uint8_t& value, uint8_t mask, bool on) {
    value = on ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
}
// Sets a flag for the life of a scope and clears it however the scope is left (a DoorEnd or a
// RuntimeFailure too).
class ScopedFlag {
  public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

  private:
    bool& flag_;
};
void savestr(FileAccess io, HelperState& h, SavedString& s, std::string_view text);
void freestr(HelperState& h, SavedString& s);
void appendstr(FileAccess io, HelperState& h, SavedString& s, std::string_view text);

// Paths ("\" separated; at most 50 characters).
Text<50> JoinPath(std::string_view dir, std::string_view name);
Text<50> JoinPath3(std::string_view a, std::string_view b, std::string_view c);
Text<50> DirectoryPart(std::string_view path);
Text<50> FileNamePart(std::string_view path);
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Dates and times.
Text<8> DateText(Platform& p);
Text<5> TimeText(Platform& p);
Text<6> DateStamp(Platform& p);
Text<8> StampToDate(std::string_view stamp);
Text<2> DayText(Platform& p);
Text<2> MonthText(Platform& p);
Text<2> YearText(Platform& p);
int32_t SecondsSinceMidnight(Platform& p);
int32_t MillisecondsSinceMidnight(Platform& p);
int16_t MinutesSinceMidnight(Platform& p);
void WaitMilliseconds(Platform& p, int32_t ms);
// One idle step for a wait that cannot say when it is next due (it polls for something no input
// reports): the step sleeps at most a short while.
void GiveUpTimeSlice(Platform& p);
// GiveUpTimeSlice for a wait whose next check is capMilliseconds away: the step sleeps until then
// at most, and returns early when input arrives.
void YieldTimeSlice(Platform& p, int32_t capMilliseconds);

}  // namespace kelbra
