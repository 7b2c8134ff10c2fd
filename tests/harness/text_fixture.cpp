/*
 * Turns a plain test door into one with a named remote caller logged on, by writing the session,
 * PCBOARD.SYS and user-record fields directly. Listen and Output share one mark in the received
 * text, so each call moves on past what came before. ExpandByTryingEveryName stands apart from the
 * fixture: it expands macros the slow, plain way, for comparison.
 */
#include "harness/text_fixture.h"

#include "door/errors.h"
#include "door/macros.h"
#include "support/bytes.h"

namespace kelbra {

TextDoor::TextDoor() {
    Door& d = **this;
    ChannelDefaults(d);
    DoorSession& s = d.session;
    s.localMode = false;
    s.modeLetter = '-';
    d.prompts.moreFlagChoice = false;  // as after StartDoor
    s.lineCounter = 1;
    uint8_t* sys = d.caller.pcbSysImage;
    PutField(sys + pcbsys::kDisplay, 2, " 0");
    PutField(sys + pcbsys::kPrinter, 2, " 0");
    PutField(sys + pcbsys::kCallerAlarm, 2, "-1");
    PutField(sys + pcbsys::kLanguage, 4, "");
    PutLE16(sys + pcbsys::kTimeAllowed, 60);
    // Logged on this very minute, the caller has used none of the 60 allowed, which agrees with
    // the 60 left.
    PutLE16(sys + pcbsys::kLogonMinute, static_cast<uint16_t>(MinutesSinceMidnight(d)));
    PutLE16(sys + pcbsys::kMinutesLeft, 60);
    PutLE16(sys + pcbsys::kDownloadLimit, 32767);
    d.caller.fullName = "JOHN DOE";
    d.caller.firstName = "JOHN";
    d.caller.userRecord[users::kExpert] = 'N';
    SetPageLength(23);
    SetSecurity(20);
    SetAnsi(true);
    ConnectCaller();
}

void TextDoor::Listen() {
    ReceivedSinceLast();
}

std::string TextDoor::Output() {
    return ReceivedSinceLast();
}

void TextDoor::Type(std::string_view keys) {
    CallerTypes(keys);
}

void TextDoor::SetPageLength(int lines) {
    door->caller.userRecord[users::kPageLength] = static_cast<uint8_t>(lines);
}

void TextDoor::SetSecurity(int level) {
    door->caller.securityLevel = static_cast<uint16_t>(level);
    // The record has one byte for the level, so the two copies agree for levels 0 to 255.
    door->caller.userRecord[users::kSecurityLevel] = static_cast<uint8_t>(level);
}

void TextDoor::SetAnsi(bool on) {
    door->session.ansiGraphics = on;
    door->caller.pcbSysImage[pcbsys::kGraphics] = on ? 'Y' : 'N';
}

void TextDoor::SetLanguage(std::string_view suffix) {
    PutField(door->caller.pcbSysImage + pcbsys::kLanguage, 4, suffix);
    door->caller.language = suffix;
}

std::string TextDoor::DefaultColour() {
    Text<30> saved = door->session.lastColourSequence;
    std::string colour = ColourText(**this, Colour::Default).Str();
    // Asking for the colour must not change which one the door takes as last sent.
    door->session.lastColourSequence = saved;
    return colour;
}

int ExpandByTryingEveryName(Door& door, Text255& line) {
    if (line.View().find_first_of("$@") == std::string_view::npos) return 0;
    Text255 work = line;
    int hits = 0;
    int restarts = 1;
    for (int index = kMacroSearchStart; index < kMacroNameCount; ++index) {
        if (!TryMacro(door, work, index)) continue;
        ++hits;
        if (index > kMacroSearchStart && restarts < 20) {
            ++restarts;
            // One less, since the loop's ++index follows. Once restarts reaches 20 the scan only
            // goes forward, so macros that expand into macros cannot keep it running forever.
            index = kMacroSearchStart - 1;
        }
    }
    for (int index = 0; index < kMacroSearchStart; ++index) hits += TryMacro(door, work, index);
    line = work;
    return hits;
}

}  // namespace kelbra
