// The PCBoard files the bridge makes, byte for byte against the test board's makers: PCBOARD.SYS
// and a new USERS record from each drop-file format, a stored record carried into the next call,
// the names as the door may show them, and the node's PCBOARD.DAT from a template.
#include "bridge/nodefiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bridge/dropfile.h"
#include "harness/pcb_files.h"

namespace kelbra {

namespace {

const CallTime kAt{2026, 12, 22, 10, 5};

DropFile Door32Caller() {
    DropReadResult r = ReadDropFile(
        "2\r\n5\r\n38400\r\nSome BBS\r\n7\r\nAnn Example\r\nAnnie\r\n30\r\n45\r\n1\r\n2\r\n");
    EXPECT_TRUE(r.ok) << r.error;
    return r.drop;
}

DropFile DoorSysCaller() {
    std::string f;
    const char* lines[] = {"COM1:",
                           "19200",
                           "8",
                           "3",
                           "38400",
                           "Y",
                           "Y",
                           "N",
                           "N",
                           "Bob Sample",
                           "Lakeside, OR",
                           "541-555-0111",
                           "541-555-0122",
                           "SECRET",
                           "40",
                           "12",
                           "03-14-26",
                           "3600",
                           "60",
                           "NG",
                           "24",
                           "Y",
                           "A",
                           "1",
                           "12-31-99",
                           "9"};
    for (const char* l : lines) f += std::string(l) + "\r\n";
    DropReadResult r = ReadDropFile(f);
    EXPECT_TRUE(r.ok) << r.error;
    return r.drop;
}

std::string Bytes(const PcbSysImage& i) {
    return std::string(i.begin(), i.end());
}
std::string Bytes(const UserRecord& r) {
    return std::string(r.begin(), r.end());
}

PcbSysFields SysFor(const std::string& name, const std::string& first) {
    PcbSysFields f;
    f.dteSpeed = "38400";
    f.connectSpeed = "38400";
    f.userRecord = 1;
    f.firstName = first;
    f.logonMinute = 605;
    f.logonTime = "10:05";
    f.timeAllowed = 45;
    f.minutesLeft = 45;
    f.fullName = name;
    return f;
}

// The test board's maker leaves the error-correction flag blank; the bridge writes it off.
std::string WithFlagOff(std::string image) {
    image.replace(9, 2, " 0");
    return image;
}

std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(KELBRA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(BridgeFiles, PcbSysFromDoor32) {
    DropFile d = Door32Caller();
    EXPECT_EQ(Bytes(MakeCallerPcbSys(d, "ANN EXAMPLE", kAt, true)),
              WithFlagOff(MakePcbSys(SysFor("ANN EXAMPLE", "ANN"))));
}

TEST(BridgeFiles, PcbSysFromDoorSysAndAtTheConsole) {
    DropFile d = DoorSysCaller();
    PcbSysFields f = SysFor("BOB SAMPLE", "BOB");
    f.printer = "-1";
    f.callerAlarm = " 0";
    f.graphics = 'N';
    f.connectSpeed = "19200";
    f.timeAllowed = 60;
    f.minutesLeft = 60;
    EXPECT_EQ(Bytes(MakeCallerPcbSys(d, "BOB SAMPLE", kAt, true)), WithFlagOff(MakePcbSys(f)));
    d.errorCorrected = true;
    std::string corrected = MakePcbSys(f);
    corrected.replace(9, 2, "-1");
    EXPECT_EQ(Bytes(MakeCallerPcbSys(d, "BOB SAMPLE", kAt, true)), corrected);
    d.errorCorrected = false;

    // At the console the door opens no port: the connect speed says so.
    f.connectSpeed = "Local";
    f.dteSpeed = "Local";
    EXPECT_EQ(Bytes(MakeCallerPcbSys(d, "BOB SAMPLE", kAt, false)), WithFlagOff(MakePcbSys(f)));
}

TEST(BridgeFiles, NewUserRecordFromEachFormat) {
    UserFields u;
    u.fullName = "ANN EXAMPLE";
    u.city = "";
    u.businessPhone = "";
    u.homePhone = "";
    u.lastDateOn = "261222";
    u.lastTimeOn = "10:05";
    u.lastScanDate = "261222";
    u.securityLevel = 30;
    u.expiredLevel = 30;
    u.timesOn = 1;
    u.pageLength = 23;
    EXPECT_EQ(Bytes(MakeCallerUser(Door32Caller(), "ANN EXAMPLE", nullptr, kAt)),
              MakeUserRecord(u));

    u.fullName = "BOB SAMPLE";
    u.city = "LAKESIDE, OR";
    u.homePhone = "541-555-0111";
    u.businessPhone = "541-555-0122";
    u.lastDateOn = "260314";  // the last call the BBS saw
    u.securityLevel = 40;
    u.expiredLevel = 40;
    u.timesOn = 12;
    u.pageLength = 24;
    u.expert = 'Y';
    EXPECT_EQ(Bytes(MakeCallerUser(DoorSysCaller(), "BOB SAMPLE", nullptr, kAt)),
              MakeUserRecord(u));
}

// What the door keeps stays; what the BBS owns is the drop file's; no password survives.
TEST(BridgeFiles, StoredRecordCarriesTheDoorsFields) {
    UserFields kept;
    kept.fullName = "ANN EXAMPLE";
    kept.city = "OLD CITY";
    kept.password = "OLDPASS";
    kept.lastDateOn = "261221";
    kept.lastTimeOn = "21:40";
    kept.securityLevel = 0;  // the door locked the user out last time
    kept.expiredLevel = 0;
    kept.expiryDate = "250101";
    kept.minutesToday = 17;
    kept.flags = 0x13;
    kept.fileStem = 5;
    kept.comment1 = "kept";
    kept.lastConference = 4;
    kept.lastConference16 = 4;
    std::string stored = MakeUserRecord(kept);

    UserFields want = kept;
    want.password = "";
    want.securityLevel = 30;
    want.expiredLevel = 30;
    want.expiryDate = "000000";
    want.lastConference = 0;
    want.lastConference16 = 0;
    EXPECT_EQ(Bytes(MakeCallerUser(Door32Caller(), "ANN EXAMPLE",
                                   reinterpret_cast<const uint8_t*>(stored.data()), kAt)),
              MakeUserRecord(want));

    // DOOR.SYS carries the city, phones, page length, expert mode and times on as well.
    want.fullName = "BOB SAMPLE";
    want.city = "LAKESIDE, OR";
    want.homePhone = "541-555-0111";
    want.businessPhone = "541-555-0122";
    want.securityLevel = 40;
    want.expiredLevel = 40;
    want.pageLength = 24;
    want.expert = 'Y';
    want.timesOn = 12;
    EXPECT_EQ(Bytes(MakeCallerUser(DoorSysCaller(), "BOB SAMPLE",
                                   reinterpret_cast<const uint8_t*>(stored.data()), kAt)),
              MakeUserRecord(want));
}

TEST(BridgeFiles, TextsAsTheDoorMayShowThem) {
    struct Case {
        std::string given;
        std::size_t width;
        std::string made;
    };
    const Case cases[] = {
        {"John Q@Doe", 25, "JOHN Q_DOE"},
        {"@USER@", 25, "_USER_"},
        {"$5W$ Smith", 25, "_5W_ SMITH"},
        {"  padded  ", 25, "PADDED"},
        {"Tab\there", 25, "TAB HERE"},
        {"\x1b[2Jwipe", 25, "[2JWIPE"},
        {"Averyveryverylong Nameof Thirtyfive", 25, "AVERYVERYVERYLONG NAMEOF"},
        {"Josefine Ekstr\x94m", 25, "JOSEFINE EKSTR\x94M"},
        {"\r\n", 25, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PcbText(c.given, c.width), c.made) << c.given;
}

TEST(BridgeFiles, CallerNameChoice) {
    DropFile d = Door32Caller();
    std::string name;
    std::string why;
    ASSERT_TRUE(CallerName(d, false, name, why));
    EXPECT_EQ(name, "ANN EXAMPLE");
    ASSERT_TRUE(CallerName(d, true, name, why));
    EXPECT_EQ(name, "ANNIE");
    // The other name the user is known by, made safe as the name is.
    EXPECT_EQ(OtherCallerName(d, true, "ANNIE"), "ANN EXAMPLE");
    EXPECT_EQ(OtherCallerName(d, false, "ANN EXAMPLE"), "ANNIE");
    d.alias = "ann example";
    EXPECT_EQ(OtherCallerName(d, true, "ANN EXAMPLE"), "");  // the same name twice
    d.alias.clear();
    EXPECT_EQ(OtherCallerName(d, false, "ANN EXAMPLE"), "");
    ASSERT_TRUE(CallerName(d, true, name, why));
    EXPECT_EQ(name, "ANN EXAMPLE");
    d.realName = " \x07 ";
    EXPECT_FALSE(CallerName(d, false, name, why));
    EXPECT_EQ(why, "DOOR32.SYS: the user's name is empty");
    // A first name as long as the field is cut there; PCBOARD.SYS holds no more.
    PcbSysImage sys = MakeCallerPcbSys(d, "ABCDEFGHIJKLMNOPQRST", kAt, true);
    EXPECT_EQ(FieldText(sys.data(), pcbsys::kFirstName), "ABCDEFGHIJKLMNO");
}

TEST(BridgeFiles, NodePcbDatFromTemplate) {
    std::string templ = MakePcbDat("pcb/");
    PcbDatResult r = MakeNodePcbDat(templ, 3, "node3/USERS", true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, MakePcbDat("pcb/", {{29, "node3/USERS"}, {52, "COM1"}, {91, "3"}}));

    // LF line ends in the template; at the console no port.
    std::string lf;
    for (const std::string& l : PcbDatLines("pcb/")) lf += l + "\n";
    r = MakeNodePcbDat(lf, 12, "/bbs/n12/USERS", false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, MakePcbDat("pcb/", {{29, "/bbs/n12/USERS"}, {52, "NONE"}, {91, "12"}}));

    r = MakeNodePcbDat(MakePcbDat("pcb/", {}, 149), 1, "n/USERS", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "the PCBOARD.DAT template has 149 lines; a PCBOARD.DAT has 150 (or 180 "
              "from version 14.5)");
}

// The sample template is the sample board's PCBOARD.DAT made multi-node, with the lines the
// bridge sets marked: a change to the board that the template misses shows here.
TEST(BridgeFiles, SampleTemplateFollowsTheSampleBoard) {
    std::string templ = ReadSource("sample/bridge/PCBOARD.DAT.template");
    PcbDatResult r = MakeNodePcbDat(templ, 1, "pcb1/USERS", true);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string_view> made = DropFileLines(r.text);
    std::string board = ReadSource("sample/pcb/PCBOARD.DAT");
    std::vector<std::string_view> sample = DropFileLines(board);
    ASSERT_EQ(made.size(), sample.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        if (line == 29 || line == 52 || line == 91) continue;
        if (line == 90) {
            EXPECT_EQ(made[i], "-1");
        } else if (line == 93) {
            EXPECT_EQ(made[i], "4");
        } else {
            EXPECT_EQ(made[i], sample[i]) << "line " << line;
        }
    }
}

}  // namespace kelbra
