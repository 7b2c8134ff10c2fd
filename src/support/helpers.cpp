#include "door/door.h"
#include "support/helpers.h"

void TextHelperDefaults([[maybe_unused]] Door& door) {  }
Text<8> IntToText([[maybe_unused]] int16_t v) { return {}; }
Text<8> LongToText([[maybe_unused]] int32_t v) { return {}; }
Text<8> WordToText([[maybe_unused]] uint16_t v) { return {}; }
int16_t TextToInt([[maybe_unused]] std::string_view s) { return {}; }
uint16_t TextToWord([[maybe_unused]] std::string_view s) { return {}; }
Text<128> InsertCommas([[maybe_unused]] std::string_view s) { return {}; }
Text<8> KilobytesText([[maybe_unused]] const uint8_t* mbfDouble) { return {}; }
Text<4> HexWord([[maybe_unused]] uint16_t v) { return {}; }
Text<2> TwoDigits([[maybe_unused]] int32_t v) { return {}; }
Text<20> RealToText([[maybe_unused]] double v, [[maybe_unused]] int width, [[maybe_unused]] int decimals) { return {}; }
Text<10> MbfSingleToText([[maybe_unused]] const uint8_t* mbfSingle) { return {}; }
int32_t MbfSingleToLong([[maybe_unused]] const uint8_t* mbfSingle) { return {}; }
int32_t MbfDoubleToLong([[maybe_unused]] const uint8_t* mbfDouble) { return {}; }
double MbfSingleToDouble([[maybe_unused]] const uint8_t* mbfSingle) { return {}; }
double MbfDoubleToDouble([[maybe_unused]] const uint8_t* mbfDouble) { return {}; }
Text<80> PadRight([[maybe_unused]] std::string_view s, [[maybe_unused]] int width) { return {}; }
int CharPos([[maybe_unused]] std::string_view s, [[maybe_unused]] uint8_t c) { return {}; }
void ReplaceText([[maybe_unused]] Text<255>& t, [[maybe_unused]] std::string_view oldText, [[maybe_unused]] std::string_view newText) {  }
bool EnvFlagOn([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) { return {}; }
void savestr([[maybe_unused]] Door& door, [[maybe_unused]] SavedString& s, [[maybe_unused]] std::string_view text) {  }
void freestr([[maybe_unused]] Door& door, [[maybe_unused]] SavedString& s) {  }
void appendstr([[maybe_unused]] Door& door, [[maybe_unused]] SavedString& s, [[maybe_unused]] std::string_view text) {  }
Text<50> JoinPath([[maybe_unused]] std::string_view dir, [[maybe_unused]] std::string_view name) { return {}; }
Text<50> JoinPath3([[maybe_unused]] std::string_view a, [[maybe_unused]] std::string_view b, [[maybe_unused]] std::string_view c) { return {}; }
Text<50> DirectoryPart([[maybe_unused]] std::string_view path) { return {}; }
Text<50> FileNamePart([[maybe_unused]] std::string_view path) { return {}; }
bool WildcardMatch([[maybe_unused]] std::string_view pattern, [[maybe_unused]] std::string_view name) { return {}; }
Text<8> DateText([[maybe_unused]] Door& door) { return {}; }
Text<5> TimeText([[maybe_unused]] Door& door) { return {}; }
Text<6> DateStamp([[maybe_unused]] Door& door) { return {}; }
Text<8> StampToDate([[maybe_unused]] std::string_view stamp) { return {}; }
Text<2> DayText([[maybe_unused]] Door& door) { return {}; }
Text<2> MonthText([[maybe_unused]] Door& door) { return {}; }
Text<2> YearText([[maybe_unused]] Door& door) { return {}; }
int32_t SecondsSinceMidnight([[maybe_unused]] Door& door) { return {}; }
int32_t MillisecondsSinceMidnight([[maybe_unused]] Door& door) { return {}; }
int16_t MinutesSinceMidnight([[maybe_unused]] Door& door) { return {}; }
void WaitMilliseconds([[maybe_unused]] Door& door, [[maybe_unused]] int32_t ms) {  }
void GiveUpTimeSlice([[maybe_unused]] Door& door) {  }

SavedString::~SavedString() { delete[] block; }
std::string_view SavedString::View() const {
    if (!block) return {};
    return std::string_view(reinterpret_cast<const char*>(block + 1), block[0]);
}
