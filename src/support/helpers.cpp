// Text, number, date and clock helpers. Results are counted texts cut at their maximum; dates
// and clocks read the platform clock, and every wait yields through GiveUpTimeSlice.
#include "support/helpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/idle.h"
#include "platform/platform.h"
#include "support/text.h"
#include "support/trace.h"

namespace kelbra {

namespace {

template <std::size_t N>
Text<N> Decimal(int64_t v) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return Text<N>(std::string_view(buf, static_cast<std::size_t>(n)));
}

// The digits 0 to 9 of the first 128 characters, read as one decimal number; 0 when there are
// none or the number is above 2147483647.
int64_t DigitsValue(std::string_view s) {
    if (s.size() > 128) s = s.substr(0, 128);
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') continue;
        v = v * 10 + (c - '0');
        if (v > 2147483647) return 0;
    }
    return v;
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

Text<2> Two(int v) {
    return TwoDigits(v);
}

// The value of an MBF number from its fraction bits (below the sign bit), their count, the sign
// and the exponent byte.
double MbfValue(uint64_t fraction, int fractionBits, bool negative, uint8_t exponent) {
    if (exponent == 0) return 0.0;
    double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -fractionBits);
    double v = std::ldexp(mantissa, exponent - 129);
    return negative ? -v : v;
}

bool MatchFrom(std::string_view pat, std::size_t pi, std::string_view name, std::size_t ni) {
    const std::size_t end = name.size() - 1;  // the end mark
    for (;;) {
        if (pi == pat.size()) return ni == end;
        if (ni < name.size() && pat[pi] == name[ni]) {
            ++pi;
            ++ni;
            continue;
        }
        if (ni >= end) return false;
        if (pat[pi] == '?') {
            ++pi;
            ++ni;
            continue;
        }
        if (pat[pi] == '*') {
            if (pi + 1 == pat.size()) return true;
            for (std::size_t k = ni; k < end; ++k)
                if (MatchFrom(pat, pi + 1, name, k)) return true;
            return false;
        }
        return false;
    }
}

}  // namespace

Text<20> NumberText(int64_t v) {
    char buf[20];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Text<20>(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

Text<8> IntToText(int16_t v) {
    return Decimal<8>(v);
}
Text<8> LongToText(int32_t v) {
    return Decimal<8>(v);
}
Text<8> WordToText(uint16_t v) {
    return Decimal<8>(v);
}

int16_t TextToInt(std::string_view s) {
    return static_cast<int16_t>(static_cast<uint16_t>(DigitsValue(s) & 0xFFFF));
}
uint16_t TextToWord(std::string_view s) {
    return static_cast<uint16_t>(DigitsValue(s) & 0xFFFF);
}

Text<128> InsertCommas(std::string_view s) {
    Text<128> t = s;
    std::size_t end = t.len;
    if (end > 0 && t[end - 1] == 'k') --end;  // "1234k" groups as 1,234k
    std::size_t start = end;
    while (start > 0 && IsDigit(t[start - 1])) --start;
    // Commas go between groups of three digits, counted from the right of the digit run.
    for (std::size_t at = end; at > start + 3;) {
        at -= 3;
        t.Insert(at, ",");
    }
    return t;
}

Text<8> KilobytesText(const uint8_t* mbfDouble) {
    // Divided before any 32-bit cut: a caller's total of 2 GiB or more is a count of kilobytes
    // that fits, not a byte count that does not (which showed as "0k").
    double kb = std::trunc(MbfDoubleToDouble(mbfDouble) / 1024.0);
    constexpr double kLimit = 9.0e18;  // inside int64_t; the text is cut at 8 characters anyway
    if (kb > kLimit) kb = kLimit;
    if (kb < -kLimit) kb = -kLimit;
    Text<8> t = Decimal<8>(static_cast<int64_t>(kb));
    t += 'k';
    return t;
}

Text<4> HexWord(uint16_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char buf[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
    return Text<4>(std::string_view(buf, 4));
}

Text<2> TwoDigits(int32_t v) {
    int64_t w = v < 0 ? -static_cast<int64_t>(v) : v;
    int d = static_cast<int>(w % 100);
    char buf[2] = {static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
    return Text<2>(std::string_view(buf, 2));
}

Text<20> RealToText(double v, int width, int decimals) {
    if (width < 0) width = 0;
    if (width > 20) width = 20;
    char buf[400];
    int n = decimals >= 0
                ? std::snprintf(buf, sizeof buf, "%*.*f", width, decimals > 20 ? 20 : decimals, v)
                : std::snprintf(buf, sizeof buf, "%*E", width, v);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    return Text<20>(std::string_view(buf, static_cast<std::size_t>(n)));
}

double MbfSingleToDouble(const uint8_t* m) {
    uint64_t fraction = (static_cast<uint64_t>(m[2] & 0x7F) << 16) | (m[1] << 8) | m[0];
    return MbfValue(fraction, 23, (m[2] & 0x80) != 0, m[3]);
}

double MbfDoubleToDouble(const uint8_t* m) {
    // The top 39 fraction bits: the two lowest mantissa bytes are dropped.
    uint64_t fraction = (static_cast<uint64_t>(m[6] & 0x7F) << 32) |
                        (static_cast<uint64_t>(m[5]) << 24) | (static_cast<uint64_t>(m[4]) << 16) |
                        (static_cast<uint64_t>(m[3]) << 8) | m[2];
    return MbfValue(fraction, 39, (m[6] & 0x80) != 0, m[7]);
}

Text<10> MbfSingleToText(const uint8_t* mbfSingle) {
    double r = std::round(MbfSingleToDouble(mbfSingle)) + 0.0;  // + 0.0: no "-0"
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.0f", r);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    return Text<10>(std::string_view(buf, static_cast<std::size_t>(n)));
}

int32_t MbfSingleToLong(const uint8_t* mbfSingle) {
    double v = std::trunc(MbfSingleToDouble(mbfSingle));
    if (v < -2147483646.0 || v > 2147483647.0) return 0;
    return static_cast<int32_t>(v);
}

int32_t MbfDoubleToLong(const uint8_t* mbfDouble) {
    double v = std::trunc(MbfDoubleToDouble(mbfDouble));
    // Out of range has no 32-bit value; 0, as for a single, rather than undefined behaviour.
    if (v < -2147483648.0 || v > 2147483647.0) return 0;
    return static_cast<int32_t>(v);
}

Text<80> PadRight(std::string_view s, int width) {
    if (width < 0) width = 0;
    if (width > 80) width = 80;
    Text<80> t = s;
    do t.AppendByte(' ');
    while (t.len < width && t.len < 80);
    t.Cut(static_cast<std::size_t>(width));
    return t;
}

int CharPos(std::string_view s, uint8_t c) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (static_cast<uint8_t>(s[i]) == c) return static_cast<int>(i + 1);
    return 0;
}

void ReplaceText(Text<255>& t, std::string_view oldText, std::string_view newText) {
    Text<128> from = oldText;
    Text<128> to = newText;
    if (from.Empty()) return;
    for (int i = 0; i < 10; ++i) {
        std::size_t at = t.View().find(from.View());
        if (at == std::string_view::npos) return;
        t.Erase(at, from.len);
        t.Insert(at, to.View());
    }
}

bool EnvFlagOn(Platform& p, std::string_view name) {
    Text<20> n = name;
    auto v = GetEnv(p, n.Str());
    if (!v) return false;
    Text<20> value = std::string_view(*v);
    UpperCase(value);
    return value == "ON";
}

void savestr(FileAccess io, HelperState& h, SavedString& s, std::string_view text) {
    Text255 copy = text;  // text may be the saved string itself
    freestr(h, s);
    if (h.heapFree < copy.len + 100u) {
        Text<25> head = "out of heap, savestr: [";
        std::string line;
        line.reserve(copy.len + 26);
        line.append(head.View()).append(copy.View()).append("]");
        WriteTraceLine(io, line);
    }
    s.block = new uint8_t[copy.len + 1];
    s.block[0] = copy.len;
    std::memcpy(s.block + 1, copy.data, copy.len);
    h.heapFree = h.heapFree > copy.len + 1u ? h.heapFree - (copy.len + 1u) : 0;
}

void freestr(HelperState& h, SavedString& s) {
    if (!s.block) return;
    h.heapFree += s.block[0] + 1u;
    delete[] s.block;
    s.block = nullptr;
}

void appendstr(FileAccess io, HelperState& h, SavedString& s, std::string_view text) {
    Text255 joined = s.View();
    joined += Text<128>(text);
    savestr(io, h, s, joined.View());
}

Text<50> JoinPath(std::string_view dir, std::string_view name) {
    Text<50> t = dir;
    if (t.Last() != '\\' || t.Empty()) t += '\\';
    t += name;
    UpperCase(t);
    return t;
}

Text<50> JoinPath3(std::string_view a, std::string_view b, std::string_view c) {
    Text<50> t = a;
    t += b;
    t += c;
    UpperCase(t);
    return t;
}

Text<50> DirectoryPart(std::string_view path) {
    Text<50> t = path;
    std::size_t i = t.len;
    while (i > 0 && t[i - 1] != '\\' && t[i - 1] != ':') --i;
    t.Cut(i);
    if (t.Last() == '\\') t.Cut(t.len - 1u);
    return t;
}

Text<50> FileNamePart(std::string_view path) {
    Text<50> t = path;
    Text<50> u = t;
    for (std::size_t i = 0; i < u.len; ++i)
        if (u[i] == '/') u[i] = '\\';
    bool rooted = u.len <= 2 || (u.len >= 2 && u[1] == ':') || u[0] == '\\';
    if (!rooted || u.Empty() || u[0] < 'A') return t;
    std::size_t i = u.len;
    while (i > 0 && u[i - 1] != '\\' && u[i - 1] != ':') --i;
    u.Erase(0, i);
    return u;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (!pattern.empty() && pattern[0] == '*') {
        if (pattern == "*.*") return true;
        if (pattern == "*.") {
            std::size_t dot = name.find('.');
            return dot == std::string_view::npos || dot >= 9;
        }
    }
    Text<13> pat = pattern;
    Text<13> n = Text<12>(name);
    if (n.Last() != ' ' || n.Empty()) n += ' ';
    UpperCase(n);
    return MatchFrom(pat.View(), 0, n.View(), 0);
}

Text<8> DateText(Platform& p) {
    DateTime t = ClockNow(p);
    Text<8> r = Two(t.month);
    r += '-';
    r += Two(t.day);
    r += '-';
    r += Two(t.year);
    return r;
}

Text<5> TimeText(Platform& p) {
    DateTime t = ClockNow(p);
    Text<5> r = Two(t.hour);
    r += ':';
    r += Two(t.minute);
    return r;
}

Text<6> DateStamp(Platform& p) {
    DateTime t = ClockNow(p);
    Text<6> r = Two(t.year);
    r += Two(t.month);
    r += Two(t.day);
    return r;
}

Text<8> StampToDate(std::string_view stamp) {
    auto piece = [&](std::size_t at) {
        return at < stamp.size() ? stamp.substr(at, 2) : std::string_view();
    };
    Text<8> r = piece(2);
    r += '-';
    r += piece(4);
    r += '-';
    r += piece(0);
    return r;
}

Text<2> DayText(Platform& p) {
    return Two(ClockNow(p).day);
}
Text<2> MonthText(Platform& p) {
    return Two(ClockNow(p).month);
}
Text<2> YearText(Platform& p) {
    return Two(ClockNow(p).year);
}

int32_t SecondsSinceMidnight(Platform& p) {
    DateTime t = ClockNow(p);
    return t.hour * 3600 + t.minute * 60 + t.second;
}

int32_t MillisecondsSinceMidnight(Platform& p) {
    DateTime t = ClockNow(p);
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

int16_t MinutesSinceMidnight(Platform& p) {
    DateTime t = ClockNow(p);
    return static_cast<int16_t>(t.hour * 60 + t.minute);
}

void WaitMilliseconds(Platform& p, int32_t ms) {
    const int64_t start = MillisecondsSinceMidnight(p);
    const int64_t deadline = start + ms;
    int64_t now = start;
    // The clock falling below the start is midnight: the wait ends there, not a day later.
    // Each step sleeps until the deadline or midnight at most, whichever comes first, and input
    // ends it early; the wait then goes on for what it has left.
    constexpr int64_t kDay = 86'400'000;
    do {
        int64_t left = deadline - now + 1;
        if (left > kDay - now) left = kDay - now;
        YieldTimeSlice(p, left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left));
        now = MillisecondsSinceMidnight(p);
    } while (now <= deadline && now >= start);
}

void GiveUpTimeSlice(Platform& p) {
    YieldTimeSlice(p, -1);
}

void YieldTimeSlice(Platform& p, int32_t capMilliseconds) {
    // There is no multitasker to ask on this host: yielding is blocking in the platform's idle
    // step.
    PlatformIdle(p, capMilliseconds);
}

SavedString::~SavedString() {
    delete[] block;
}

std::string_view SavedString::View() const {
    if (!block) return {};
    return std::string_view(reinterpret_cast<const char*>(block + 1), block[0]);
}

}  // namespace kelbra
