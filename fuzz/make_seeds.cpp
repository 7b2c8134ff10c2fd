// Writes the fuzz targets' starting corpora: the sample board's files and the files the test
// fixtures make, each put in the input layout of its target. Run as
//   kelbra_fuzz_seeds SOURCE_DIR OUT_DIR
// and it fills OUT_DIR/<target>/ (the directory is made; existing seeds are overwritten).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_door.h"
#include "game/records.h"
#include "harness/pcb_files.h"

using namespace kelbra;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

fs::path gOut;
fs::path gSource;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Seed(const std::string& target, std::string header, std::size_t headerSize,
          const std::vector<std::string>& sections) {
    static int serial = 0;
    fs::create_directories(gOut / target);
    std::ofstream out(gOut / target / ("seed-" + std::to_string(serial++)), std::ios::binary);
    std::string bytes = fuzz::JoinInput(std::move(header), headerSize, sections);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sample(const char* name) {
    return Slurp(gSource / "sample" / name);
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Record(std::string_view name, int32_t played, int32_t won, int32_t points) {
    PlayerRecord r = NewPlayerRecord(name, "12-22-26");
    SetRecordGamesPlayed(r, played);
    SetRecordGamesWon(r, won);
    SetRecordPoints(r, points);
    return std::string(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    gSource = argv[1];
    gOut = argv[2];
    const std::string screens[] = {Sample("kelbra1.scr"), Sample("kelbra2.scr")};
    const std::string help = Sample("kelbra.hlp");
    const std::string moreHelp = Sample("ZELMORE");
    const std::string translation = Sample("ZELXMORE.example");
    const std::string dat = Slurp(gSource / "sample/pcb/PCBOARD.DAT");
    const std::string users = Slurp(gSource / "sample/pcb/USERS");

    // The screen: the sample screens and help text on both screen heights.
    for (const std::string& s : screens) {
        Seed("ansi", "\x00\x01\x07"s, 3, {s});
        Seed("ansi", "\x19\x00\x2a"s, 3, {s});
    }
    Seed("ansi", "\x00\x01\x03"s, 3, {help});
    Seed("ansi", "\x00\x00\x00"s, 3, {"\x1b[2J\x1b[12;40HX\x1b[s\x1b[5A\x1b[u\x1b[1;5;31;44mY\x1b[K"});

    // Macros: every sample line that holds a macro character.
    const std::string header(21, '\0');
    std::string flags = header;
    flags[0] = 1;   // ANSI
    flags[1] = 23;  // page length
    flags[2] = 20;  // security
    for (const std::string* text : {&moreHelp, &help, &screens[0], &screens[1]})
        for (const std::string& line : TextLines(*text))
            if (line.find_first_of("$@") != std::string::npos)
                Seed("macros", flags, 21, {line, "two", "three", "four", "\r\r"});
    Seed("macros", flags, 21,
         {"@USER@ $FIRST$ @CITY@ @BYTESLEFT@ @EXPDATE@ $IFMEMBER-0$ @X1FHi @MORE@ @WAIT@ $5W$",
          "", "", "", "Y\r\r", "SYSOP", "Board", "1", MakePcbSys({}),
          MakeUserRecord(SampleSysop())});

    // Display files: the sample screens and help texts, as plain displays and as help files.
    for (const std::string* text : {&moreHelp, &help, &screens[0], &screens[1]}) {
        Seed("display", "\x02\x17\x14"s, 3, {*text, "Y\rN\r"});
        Seed("display", "\x07\x17\x14"s, 3, {"$HELPFILE$\r\n" + *text, "ENTER\rYES\r\r?\r\r"});
    }
    Seed("display", "\x0b\x05\x14"s, 3, {moreHelp, "NS\r", "TYPE"});

    // PCBOARD.DAT: the sample's, the fixture's, and both cut short; a script of every reader.
    const std::string script = "\x00\x10\x01\x20\x02\x41\x03\x41\x04\x00\x05\x00\x06\x03"s;
    for (const std::string& file : {dat, MakePcbDat("../pcb/"), MakePcbDat("../pcb/", {}, 150),
                                    MakePcbDat("../pcb/", {{1, "old board 14.0"}}, 40)})
        Seed("pcbdat", ""s, 0, {file, script});
    Seed("pcbdat", ""s, 0, {"C:\\PCB\\GUARD\\,*.*,50,SECRET\r\n# comment\r\n,NEWS,20,\r\n", script});

    // PCBOARD.SYS of the lengths a BBS writes, and the sample's USERS file.
    for (std::size_t length : {144u, 128u, 1144u, 1300u}) {
        PcbSysFields f;
        f.length = length;
        Seed("pcbsys", "\x01\x00"s, 2, {MakePcbSys(f), users});
    }
    {
        PcbSysFields f;
        f.userRecord = 2;
        Seed("pcbsys", "\x00\x03"s, 2,
             {MakePcbSys(f), MakeUserRecord(SampleSysop()) + MakeUserRecord(UserFields{})});
    }

    // The translation file and the file-security list.
    const std::string fsec = ",NEWS,20,\r\n,SECRET.TXT,0,SWORDFISH\r\nC:\\PCB\\GUARD,*.*,50,\r\n";
    for (const char* answer : {"D", "H", "NEWS MORE", "NEWS"})
        Seed("translate", "\x14\x01"s, 2, {translation, answer, "", fsec, help, "SWORDFISH\r\r"});
    Seed("translate", "\x14\x03"s, 2, {translation, "NEWS", "FR", fsec, moreHelp, "\r"});
    for (const char* name : {"NEWS", ".\\SECRET.TXT", "C:\\PCB\\GUARD\\FILE", "..\\X\\NEWS"})
        Seed("filesec", "\x0a\x05"s, 2, {fsec, name, "swordfish\r\r"});

    // Statistics files of a few players, one torn at its end.
    std::string stats = Record("SYSOP", 0, 0, 0) + Record("JOHN DOE", 12, 5, 2400) +
                        Record("ANN @X1F$RED$", 3, 3, 1500) + Record("BOB", 40, 9, -200);
    Seed("records", "\x02\x00\x01\x00\xf4\x01"s, 6, {stats, "JOHN DOE"});
    Seed("records", "\x01\x00\x00\x00\x00\x00"s, 6, {stats.substr(0, 100), "NEW ONE"});
    Seed("records", std::string(6, '\0'), 6, {"", ""});

    // Key streams: typing, rubbing out, a tab, Ctrl-K, extended keys, a pause.
    const std::string keys = "\x02H\x02i\x02\x08\x00x\x00\x09\x01\x47\x01\x49\x03\x05"
                            "\x02\x0b\x00\x1b\x02Z\x00\x7f\x02\x0d"s;
    Seed("editor", "\x0a\x01"s, 2, {keys});
    Seed("editor", "\x03\x00"s, 2, {keys});
    Seed("editor", "\x50\x06"s, 2, {keys});

    // Caller key streams: keys in one burst, split ones with their gaps, a lone ESC, garbage.
    Seed("keys", "", 0, {"a\x1b[A\x1b[3~\x1bOP\x1b[1;5D\x1b[Z\r"s});
    Seed("keys", "", 0, {"\x1b[15~\x1b"s, "\x00\x32\x00\x00\x00\x00\x96"s});
    Seed("keys", "", 0, {"\x1b[?1;2c\x1b[1\r\x1b\x1bx\x1b[\x82"s});

    // Drop files: DOOR32.SYS for a local, a serial and a socket caller; DOOR.SYS whole, cut
    // short and with LF line ends.
    auto lines = [](const std::vector<std::string>& l, const char* end) {
        std::string out;
        for (const std::string& line : l) out += line + end;
        return out;
    };
    for (const char* reach : {"0", "1", "2"})
        Seed("dropfile", "\x00"s, 1,
             {lines({reach, "5", "38400", "Some BBS 1.0", "7", "Ann Example", "Annie", "30", "45",
                     "1", "2"},
                    "\r\n")});
    std::vector<std::string> doorSys = {
        "COM1:", "19200", "8", "3", "38400", "Y", "N", "N", "Y", "Bob Sample", "Lakeside, OR",
        "541-555-0111", "541-555-0122", "SECRET", "40", "12", "03-14-26", "3600", "60", "GR",
        "24", "Y", "ABC", "1", "12-31-99", "9"};
    doorSys.resize(52);
    doorSys[35] = "Bobby";
    doorSys[37] = "Y";
    Seed("dropfile", "\x01"s, 1, {lines(doorSys, "\r\n")});
    Seed("dropfile", "\x00"s, 1, {lines(doorSys, "\n")});
    doorSys.resize(20);
    doorSys[0] = "COM0:";
    Seed("dropfile", "\x01"s, 1, {lines(doorSys, "\r\n") + "\x1a"});

    // The caller's byte stream: events (a byte, a burst of 16 * v + 1, a pause, a special byte:
    // Ctrl-S, Ctrl-K, 227, FFh) and the door's actions (poll-read, read, send, idle, drain or
    // throttle, pause character, take the abort, look).
    const std::string typing = "\x00H\x00i\x02\x10\x03\x00\x02\x20\x00x\x01\x02\x03\x01"
                               "\x00y\x03\x02\x00z\x02\x40\x01\xc0\x03\x03\x00\r"s;
    const std::string doing = "\x02\x40\x00\x10\x02\xff\x03\x08\x00\x10\x05\x01\x00\x04"
                              "\x01\x00\x02\x20\x04\x01\x06\x00\x07\x00\x00\xff\x03\x3f"
                              "\x00\xff\x01\x00"s;
    const std::string burst = "The quick brown fox \x13\x0b\xe3\x8b\x93\xff\x80"s;
    for (char flags : {'\x10', '\x11', '\x00', '\x01', '\x12', '\x14', '\x18', '\x30'})
        Seed("receive", std::string{flags, '\x20'}, 2, {typing, burst, doing});
    // Ctrl-S held while the door fills its ring past the send threshold.
    std::string fill = "\x03\x00"s;
    for (int i = 0; i < 14; ++i) fill += "\x02\xff"s;
    Seed("receive", "\x10\x00"s, 2, {"\x03\x00\x02\xff\x00" "a"s, "", fill + "\x00\x10"s});
    Seed("receive", "\x10\x00"s, 2, {"\x01\xff\x01\xff"s, "0123456789", "\x03\x3f\x00\xff"s});

    // Telnet: the caller's negotiations, a window size, a terminal type, subnegotiations cut off
    // and endless, IAC IAC, CR NUL and CR LF; door bytes with 255s in them.
    const std::string iac = "\xff";
    const std::string stream =
        "ab\xff\xff"s + "c\r\0d\r\ne"s + iac + "\xfb\x18" + iac + "\xfd\x01" + iac + "\xfb\x1f" +
        iac + "\xfa\x1f\x00\x50\x00\x19"s + iac + "\xf0" + iac + "\xfa\x18\x00" "ANSI"s + iac +
        "\xf0" + "f" + iac + "\xfa\x27\x00x"s + iac + "\xf0" + iac + "\xf3" + iac + "\xf4g" + iac +
        "\xfa\x18\x00"s + std::string(600, 'V') + iac + "\xf0h" + iac + "\xfa\x1fxy" + iac +
        "\xfb\x03i";
    const std::string doorBytes = "Hello \xff\xff\xff\r\n\x1b[1;31m\xe3\xff"s + iac + "\xfa";
    for (const char* flags : {"\x00", "\x01", "\x02", "\x03"}) {
        Seed("telnet", flags, 1, {stream, "\x00\x01\x05\x55", doorBytes});
        Seed("telnet", flags, 1, {stream, "", doorBytes});
    }
    std::string flood;
    for (int i = 0; i < 3000; ++i) flood += iac + "\xfd\x05";
    Seed("telnet", "\x00"s, 1, {flood, "\xff", std::string(3000, '\xff')});

    // UTF-8: characters of one, two and three bytes, every code page 437 byte, an escape
    // sequence, cut and overlong forms, surrogates, a lone continuation byte.
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    const std::string text = "A \xc3\xa9 \xe2\x95\x94\xe2\x95\x90 \xcf\x80 \xe2\x98\xba "
                             "\x1b[1;31mred\x1b[0m \xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \x80 "
                             "\xf0\x9f\x98\x80 \xf4\x90\x80\x80 \xe2\x95x \xc3"s;
    for (const char* sizes : {"\xff\xff", "\x00\x00", "\x02\x01", "\x06\x0f"}) {
        Seed("utf8", sizes, 2, {every});
        Seed("utf8", sizes, 2, {text});
    }
    return 0;
}
