// Display files and help topics. A display file is a text file shown line by line: its variant
// is chosen by graphics, language and security level, its "@X" colour codes and macros are
// converted, it pages through the More: prompt, and a help file runs a small topic dialogue in
// which the caller picks sections by name.
//
// A display is one call with its own state; nothing is kept between calls, so displays nest
// (the More: prompt inside a display can open the help for the prompt). The file is read in
// blocks into DOS memory, never more than a quarter of what is free.

#include "door/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>

#include "door/channel.h"
#include "door/door.h"
#include "door/filesecurity.h"
#include "door/guards.h"
#include "door/lines.h"
#include "door/macros.h"
#include "door/prompts.h"
#include "door/status.h"
#include "support/blockread.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr uint16_t kMaxBuffer = 4096;
constexpr std::size_t kPieceLength = 200;

// The state of one display.
struct Display {
    int16_t handle = -1;
    uint8_t* buffer = nullptr;
    uint16_t bufferSize = 0;
    BlockReader reader;
    bool ended = false;  // the display stops after this byte
    Text255 line;
    bool macros = true;
    bool showing = true;
    Text<40> topic;
    DisplayMode mode = DisplayMode::Standard;
};

// The next byte comes from a fresh read at the top of the file, and the display goes on.
void Rewind(Door& door, Display& d) {
    (void)BlockRewind(door, d.reader);  // a file that cannot be sought back reads as ended
    d.ended = false;
}

void HelpLine(Door& door, Display& d) {
    const Text255& line = d.line;
    std::string_view text = line.View();
    if (!d.showing) {
        // Searching: a header ":" + topic... selects its section; all else is skipped.
        if (!text.empty() && text[0] == ':' && text.substr(1).starts_with(d.topic.View())) {
            d.showing = true;
            d.topic = text.substr(1);
        }
        return;
    }
    if (text.starts_with("~~")) {
        PressEnter(door);
        d.topic.Clear();
        Rewind(door, d);
        // A session that is ending answers every prompt at once: going round the file again
        // would never stop in a file whose line ends give the More: check no chance.
        if (door.session.forcedExit) d.ended = true;
        return;
    }
    if (text.starts_with("~")) {
        Text80 prompt;
        if (d.topic.Empty()) {
            prompt = "Topic:";
        } else {
            prompt = "[";
            prompt += d.topic;
            prompt += "] Subtopic:";
        }
        AskEnterNone(door, prompt.View());
        Text255& answer = door.session.pendingInput;
        if (answer.Empty() || door.session.forcedExit) {
            d.ended = true;
            d.showing = true;
            return;
        }
        UpperCase(answer);
        if (!d.topic.Empty()) d.topic += " ";
        d.topic += answer;
        answer.Clear();
        d.showing = false;
        Rewind(door, d);
        return;
    }
    if (text.empty() || text[0] != ':') SendText(door, text);
}

// Hands on the assembled line (a whole line, or a piece of a long one) and empties it.
void Flush(Door& door, Display& d) {
    if (d.mode == DisplayMode::Simple) {
        if (!d.line.Empty() && d.line[0] == ';') d.line[0] = ' ';
        DisplayText(door, d.line.View());
        d.line.Clear();
        return;
    }
    if (d.macros) ExpandMacros(door, d.line);
    if (d.line == "$NOMACS$")
        d.macros = !d.macros;
    else if (d.line == "$HELPFILE$")
        d.mode = DisplayMode::Help;
    else if (d.mode == DisplayMode::Help)
        HelpLine(door, d);
    else
        SendText(door, d.line.View());
    d.line.Clear();
}

void EndOfLine(Door& door, Display& d) {
    if (MorePrompt(door)) {
        d.ended = true;
        d.line.Clear();
    }
    if (d.mode == DisplayMode::Simple) {
        Flush(door, d);
        NewLine(door);
    } else {
        Flush(door, d);
        if (d.showing) NewLine(door);
    }
    d.line.Clear();
}

// A line past the piece length goes out as a piece (or the display stops at the More: prompt).
void CheckPieceLength(Door& door, Display& d) {
    Text255& line = d.line;
    if (line.Size() > kPieceLength) {
        if (MorePrompt(door)) {
            d.ended = true;
            line.Clear();
        } else {
            Flush(door, d);
        }
    }
}

void AddByte(Door& door, Display& d, uint8_t c) {
    Text255& line = d.line;
    line.AppendByte(c);
    std::size_t n = line.Size();
    if (n > 3 && line[n - 4] == '@' && line[n - 3] == 'X') {
        Text<4> code = line.View().substr(n - 4);
        line.Cut(n - 4);
        line += ColourCodeText(door, code.View());
    }
    CheckPieceLength(door, d);
}

// Whether the line ends in no colour code begun: an "@" among its last three characters that
// is its last one, or that has an "X" after it, may be completed by the bytes that come next.
bool NoCodeBegun(const Text255& line) {
    const std::size_t size = line.Size();
    for (std::size_t q = size > 3 ? size - 3 : 0; q < size; ++q)
        if (line[q] == '@' && (q + 1 == size || line[q + 1] == 'X')) return false;
    return true;
}

// Takes an "@" at the reader's position together with the bytes after it when they are in the
// buffer and decide what it is, as the byte-by-byte way would: "@X" and two more bytes become
// their colour, an "@" followed by a byte that can begin no code goes in with that byte. None of
// these is a line end, a CR (dropped, so the byte after it would follow the "@") or a Ctrl-Z.
// The line has room for them below the piece length. False when the byte-by-byte way must decide.
bool TakeAt(Door& door, Display& d, const uint8_t* at, std::size_t available) {
    auto plain = [](uint8_t c) { return c != 13 && c != 10 && c != 26; };
    if (d.line.Size() + 4 > kPieceLength || available < 2) return false;
    BlockReader& r = d.reader;
    if (at[1] == 'X') {
        if (available < 4 || !plain(at[2]) || !plain(at[3])) return false;
        d.line += ColourCodeText(door, std::string_view(reinterpret_cast<const char*>(at), 4));
        r.pos = static_cast<uint16_t>(r.pos + 4);
        CheckPieceLength(door, d);
        return true;
    }
    if (at[1] == '@' || !plain(at[1])) return false;
    d.line.Append(std::string_view(reinterpret_cast<const char*>(at), 2));
    r.pos = static_cast<uint16_t>(r.pos + 2);
    return true;
}

// The bytes with a rule of their own: CR, LF, Ctrl-Z and the "@" that may begin a colour code.
// Every other byte is only appended to the line.
constexpr auto kByteRules = [] {
    std::array<bool, 256> rule{};
    rule[13] = rule[10] = rule[26] = rule['@'] = true;
    return rule;
}();

// How many of the `limit` bytes at `from` come before the first one with a rule of its own. Most
// of a display is such runs: sixteen bytes are looked at a time where the processor can, every
// byte of them against the four at once, and the rest one at a time. Nothing past `limit` is
// read.
std::size_t PlainRun(const uint8_t* from, std::size_t limit) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i eof = _mm_set1_epi8(26);
    const __m128i at = _mm_set1_epi8('@');
    for (; i + 16 <= limit; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, eof), _mm_cmpeq_epi8(v, at)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < limit && !kByteRules[from[i]]) ++i;
    return i;
}

// Shows a file that is known to exist under exactly this path.
void ShowFile(Door& door, std::string_view path, DisplayMode mode) {
    Display d;
    d.mode = mode;
    if (!dos_open(door, path, kDosRead, d.handle)) return;
    SendDefaultColour(door);

    uint32_t quarter = dos_maxavail(door) / 4;
    if (quarter < 1) {
        LogMessage(door, "Can't allocate DISPLAY_FILE buffer!", true);
        (void)dos_close(door, d.handle);
        return;
    }
    d.bufferSize = static_cast<uint16_t>(quarter < kMaxBuffer ? quarter : kMaxBuffer);
    dos_getmem(door, d.buffer, d.bufferSize);
    BlockStart(d.reader, d.handle, d.buffer, d.bufferSize, BlockSource::FileLayer, true);

    if (mode == DisplayMode::Help && !door.session.pendingInput.Empty()) {
        d.topic = door.session.pendingInput;  // straight to the topic typed ahead
        d.showing = false;
    }

    while (!d.ended) {
        door.session.lastColourSequence.Clear();
        // A run of ordinary bytes from the buffer goes into the line at once, as far as the
        // piece length allows, when no colour code begun before it can end in it; so does an
        // "@" whose next bytes are at hand (TakeAt). The byte that passes the piece length, and
        // all else that the rules above concern, take the byte-by-byte way below.
        BlockReader& r = d.reader;
        std::size_t size = d.line.Size();
        if (r.pos < r.end && size < kPieceLength && NoCodeBegun(d.line)) {
            const uint8_t* from = r.buffer + r.pos;
            const std::size_t available = r.end - r.pos;
            std::size_t limit = std::min<std::size_t>(available, kPieceLength - size);
            std::size_t run = PlainRun(from, limit);
            if (run > 0) {
                d.line.Append(std::string_view(reinterpret_cast<const char*>(from), run));
                r.pos = static_cast<uint16_t>(r.pos + run);
                continue;
            }
            if (from[0] == 13) {  // dropped, as the byte-by-byte way drops it
                r.pos = static_cast<uint16_t>(r.pos + 1);
                continue;
            }
            if (from[0] == '@' && TakeAt(door, d, from, available)) continue;
        }
        // The end of the file, a Ctrl-Z and an empty or failed read all end the display.
        int c = BlockNext(door, d.reader);
        if (c == 13) {
        } else if (c == 10) {
            EndOfLine(door, d);
        } else if (c == kBlockEnd) {
            // The end comes first: a last line without a line end may still rewind the file (a
            // closing "~" asks for a topic), and then the display goes on from the top.
            d.ended = true;
            Flush(door, d);
        } else {
            AddByte(door, d, static_cast<uint8_t>(c));
        }
        if (!d.showing && d.ended) {
            DisplayPlainLine(door, "Sorry, help topic not available.");
            Rewind(door, d);
            d.topic.Clear();
            d.showing = true;
        }
    }

    Flush(door, d);
    (void)dos_close(door, d.handle);
    dos_freemem(door, d.buffer);
    DrawStatusLine(door, StatusMode::Caller);
    if (OutputInterrupted(door.session.lineCounter)) door.session.lineCounter = lines::kTopOfPage;
}

// The caller's security level as at least three digits.
Text<4> SecurityDigits(const Door& door) {
    Text<8> digits = WordToText(door.caller.securityLevel);
    Text<4> result;
    for (std::size_t i = digits.Size(); i < 3; ++i) result += "0";
    result += digits;
    return result;
}

bool IsSeparator(uint8_t c) {
    return c == '\\' || c == ':' || c == '/';
}

}  // namespace

void DisplayDefaults(Door& door) {
    door.display = DisplayState{};
}

Text<64> ResolveDisplayFile(Door& door, std::string_view name) {
    name = name.substr(0, name.size() < 50 ? name.size() : 50);
    Text<4> digits = SecurityDigits(door);
    Text<4> language = door.caller.language;
    TrimRight(language);

    Text<8> suffixes[4];
    int count = 0;
    auto add = [&](std::string_view a, std::string_view b) {
        Text<8> s = a;
        s += b;
        for (int i = 0; i < count; ++i)
            if (suffixes[i] == s) return;  // the same candidate twice finds nothing new
        suffixes[count++] = s;
    };
    if (door.session.ansiGraphics) {
        add("G", language.View());
        add("G", "");
    }
    add(language.View(), "");
    add("", "");

    for (int i = 0; i < count; ++i) {
        Text<64> full = name;
        full += suffixes[i];
        std::string_view f = full.View();
        std::size_t dirEnd = 0;
        for (std::size_t k = 0; k < f.size(); ++k)
            if (IsSeparator(static_cast<uint8_t>(f[k]))) dirEnd = k + 1;
        std::string_view dir = f.substr(0, dirEnd);
        std::string_view rest = f.substr(dirEnd);
        std::size_t dot = rest.find('.');
        Text<8> base = rest.substr(0, dot);
        Text<4> ext;
        if (dot != std::string_view::npos) ext = rest.substr(dot);

        std::size_t minimum = suffixes[i].View().starts_with("G") ? 4 : 3;
        if (base.Size() > minimum && base[2] > '9') {
            Text<8> secure = digits.View().substr(0, 3);
            secure += base.View().substr(3);
            Text50 path = dir;
            path += secure;
            path += ext;
            if (dos_exists(door, path.View())) return path;
        }
        Text50 path = dir;
        path += base;
        path += ext;
        if (dos_exists(door, path.View())) return path;
    }
    return {};
}

void DisplayFileInMode(Door& door, std::string_view name, DisplayMode mode) {
    Text50 copy = name;
    if (MorePrompt(door) || copy.Empty()) return;
    Text<64> path = ResolveDisplayFile(door, copy.View());
    if (path.Empty()) return;
    ShowFile(door, path.View(), mode);
}

void DisplayFile(Door& door, std::string_view name) {
    DisplayFileInMode(door, name, DisplayMode::Standard);
}

void DisplayHelpFile(Door& door, std::string_view name) {
    DisplayFileInMode(door, name, DisplayMode::Help);
}

// The file-security list grants the name the caller asked for; the variant that would be shown
// in its place (graphics, language, security) is another file and must be granted as well, or
// a list that guards only the plain name would hand out whatever sits under a variant's name.
void DisplayRequestedFile(Door& door, std::string_view name) {
    Text50 copy = name;
    std::string_view list = door.board.fileSecurityList.View();
    bool granted = dos_exists(door, copy.View()) && TransferCheck(door, copy.View(), list);
    Text<64> path;
    if (granted) {
        path = ResolveDisplayFile(door, copy.View());
        granted = !path.Empty() && (path == copy.View() || TransferCheck(door, path.View(), list));
    }
    if (!granted) {
        Text128 message = "Rejected DISP request: ";
        message += copy;
        LogMessage(door, message.View(), true);
        return;
    }
    if (MorePrompt(door)) return;
    ShowFile(door, path.View(), DisplayMode::Standard);
}

}  // namespace kelbra
