#include "harness/text_fixture.h"

#include <filesystem>
#include <regex>

#include "door/errors.h"
#include "support/bytes.h"

TextDoor::TextDoor() {
    Door& d = **this;
    ChannelDefaults(d);
    DoorSession& s = d.session;
    s.localMode = false;
    s.localConnection = true;  // no modem: the capture file stands for the caller's line
    s.modeLetter = '-';
    s.moreFlagChoice = false;  // as after StartDoor
    s.lineCounter = 1;
    uint8_t* sys = d.caller.pcbSysImage;
    PutField(sys + pcbsys::kDisplay, 2, " 0");
    PutField(sys + pcbsys::kPrinter, 2, " 0");
    PutField(sys + pcbsys::kCallerAlarm, 2, "-1");
    PutField(sys + pcbsys::kLanguage, 4, "");
    PutLE16(sys + pcbsys::kTimeAllowed, 60);
    PutLE16(sys + pcbsys::kLogonMinute, static_cast<uint16_t>(MinutesSinceMidnight(d)));
    PutLE16(sys + pcbsys::kMinutesLeft, 60);
    PutLE16(sys + pcbsys::kDownloadLimit, 32767);
    d.caller.fullName = "JOHN DOE";
    d.caller.firstName = "JOHN";
    d.caller.userRecord[users::kExpert] = 'N';
    SetPageLength(23);
    SetSecurity(20);
    SetAnsi(true);
    d.caller.captureFile = "CAPTURE.OUT";
}

void TextDoor::Capture() {
    OpenDebugCapture(**this);
}

// The capture also holds the file layer's trace lines, as in a session run with ZELDEBUG; they
// are not caller output.
std::string TextDoor::Output() {
    CloseDebugCapture(**this);
    std::string out = ReadFile("CAPTURE.OUT");
    std::filesystem::remove(doorDir / "CAPTURE.OUT");
    static const std::regex kTraceLine(R"(dos_exists\(.*?\)\? -> (TRUE|FALSE)\r\n)");
    return std::regex_replace(out, kTraceLine, "");
}

void TextDoor::Type(std::string_view keys) {
    door->session.typeAhead += keys;
}

void TextDoor::SetPageLength(int lines) {
    door->caller.userRecord[users::kPageLength] = static_cast<uint8_t>(lines);
}

void TextDoor::SetSecurity(int level) {
    door->caller.securityLevel = static_cast<uint16_t>(level);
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
    door->session.lastColourSequence = saved;
    return colour;
}
