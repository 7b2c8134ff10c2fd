// The statistics record's byte layout, the winners table's order and the bulletin pair, byte for
// byte.
#include "game/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelbra {

namespace {

// Gives every record the same date, so the tests vary only the name and the three counts. The
// order of the winners table is then decided by wins and by order of insertion.
PlayerRecord Player(std::string_view name, int32_t played, int32_t won, int32_t points) {
    PlayerRecord r = NewPlayerRecord(name, "01-02-91");
    SetRecordGamesPlayed(r, played);
    SetRecordGamesWon(r, won);
    SetRecordPoints(r, points);
    return r;
}

// Reads just the first count entries, so the result also shows how many were entered. The names
// are copied into strings of their own.
std::vector<std::string> Names(const WinnersTable& t) {
    std::vector<std::string> out;
    for (int i = 0; i < t.count; ++i) out.emplace_back(RecordName(t.entries[i]));
    return out;
}

const std::string kCrLf = "\r\n";
// Each colour sequence resets the attributes (0) before setting bold (1) and the foreground, so
// nothing carries over from the colour before it.
const std::string kRed = "\x1b[0;1;31m";
const std::string kGreen = "\x1b[0;1;32m";
const std::string kYellow = "\x1b[0;1;33m";
const std::string kCyan = "\x1b[0;1;36m";
const std::string kWhite = "\x1b[0;1;37m";

std::string Blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

}  // namespace

// The record is 48 bytes without padding: name length at 0 and 24 name bytes, games played at 25,
// games won at 29, date length at 33 and 8 date bytes, plays today at 42, points at 44.
TEST(PlayerRecordLayout, NewRecordIsBlankFilledWithCountedStringsAndLittleEndianNumbers) {
    PlayerRecord r = NewPlayerRecord("JOHN DOE", "12-22-26");
    // Four different bytes, so a wrong byte order or a shifted field shows up in the comparison.
    SetRecordGamesPlayed(r, 0x01020304);
    SetRecordGamesWon(r, -2);
    SetRecordPlaysToday(r, 3);
    SetRecordPoints(r, 500);

    std::string expected;
    expected += '\x08';
    expected += "JOHN DOE" + Blanks(16);
    // Numbers are appended with an explicit length because a zero byte, as in the 3 and the 500
    // below, would otherwise end the literal early.
    expected += std::string("\x04\x03\x02\x01", 4);
    expected += std::string("\xFE\xFF\xFF\xFF", 4);
    // The length byte stands apart from the date because a hex escape would swallow the digits
    // that follow it.
    expected += '\x08';
    expected += "12-22-26";
    expected += std::string("\x03\x00", 2);
    // 500 is 0x1F4, stored as F4 01 00 00.
    expected += std::string("\xF4\x01\x00\x00", 4);
    ASSERT_EQ(expected.size(), 48u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes), 48), expected);
    EXPECT_EQ(RecordGamesWon(r), -2);
    EXPECT_EQ(RecordDate(r), "12-22-26");
}

TEST(PlayerRecordLayout, NamesAreCutAt24AndDamagedLengthsStayInsideTheField) {
    // 25 letters, one more than the field holds. If the Y were written anyway, it would land in
    // byte 25, checked below.
    PlayerRecord r = NewPlayerRecord("ABCDEFGHIJKLMNOPQRSTUVWXY", "");
    EXPECT_EQ(RecordName(r), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(r.bytes[0], 24);
    EXPECT_EQ(r.bytes[25], 0);  // gamesPlayed starts right behind the name field

    // Both length bytes now claim more than their fields hold (24 and 8). The readers must limit
    // the length themselves instead of running into the next field.
    r.bytes[playerrec::kName] = 200;
    r.bytes[playerrec::kLastDate] = 99;
    EXPECT_EQ(RecordName(r).size(), 24u);
    EXPECT_EQ(RecordDate(r).size(), 8u);
}

// B goes in above A and D above B, as all three have 5 wins; C with 7 leads and E with 1 comes
// last. Zero or negative wins are not entered.
TEST(WinnersTable, OrdersByWinsAndPutsTheLaterOfEqualPlayersFirst) {
    WinnersTable t;
    ClearWinners(t);
    InsertWinner(t, Player("A", 9, 5, 0));
    InsertWinner(t, Player("NOWIN", 9, 0, 0));
    InsertWinner(t, Player("B", 9, 5, 0));
    InsertWinner(t, Player("C", 9, 7, 0));
    InsertWinner(t, Player("D", 9, 5, 0));
    InsertWinner(t, Player("E", 9, 1, 0));
    InsertWinner(t, Player("DAMAGED", 9, -4, 0));
    EXPECT_EQ(Names(t), (std::vector<std::string>{"C", "D", "B", "A", "E"}));
}

TEST(WinnersTable, TwentyOneWinnersLeaveOutTheOneWithFewestWins) {
    // Read in an order that is neither ascending nor descending.
    const int wins[21] = {4,  21, 9, 1,  17, 12, 3,  20, 8,  15, 2,
                          11, 19, 6, 14, 5,  18, 10, 7,  16, 13};
    WinnersTable t;
    ClearWinners(t);
    for (int w : wins) InsertWinner(t, Player("P" + std::to_string(w), 30, w, 0));
    ASSERT_EQ(t.count, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(RecordGamesWon(t.entries[i]), 21 - i);

    // A full table of equal players: a newcomer with as many wins goes on top and the earliest
    // drops out; one with fewer wins is not entered.
    WinnersTable ties;
    ClearWinners(ties);
    // Each newcomer goes on top of its equals, so T19 ends up first and T0 last. LATE then pushes
    // out T0, which leaves T1 at the bottom.
    for (int i = 0; i < 20; ++i) InsertWinner(ties, Player("T" + std::to_string(i), 5, 2, 0));
    InsertWinner(ties, Player("LATE", 5, 2, 0));
    InsertWinner(ties, Player("FEWER", 5, 1, 0));
    ASSERT_EQ(ties.count, 20);
    EXPECT_EQ(RecordName(ties.entries[0]), "LATE");
    EXPECT_EQ(RecordName(ties.entries[1]), "T19");
    EXPECT_EQ(RecordName(ties.entries[19]), "T1");
}

// A share is right-aligned in six characters with one decimal, but zero or negative wins give a
// bare "0". Anything above the whole is held at 100.0: 7 of 5 would be 140.
TEST(Bulletin, PercentageColumn) {
    struct Case {
        int32_t won, played;
        std::string text;
    } cases[] = {
        {0, 0, "0"},
        {0, 5, "0"},
        {1, 3, "  33.3"},
        {2, 3, "  66.7"},
        {3, 3, " 100.0"},
        {1, 8, "  12.5"},
        {-1, 4, "0"},
        {1, 1000, "   0.1"},
        // Damaged records: wins without games, more wins than games.
        {5, 0, " 100.0"},
        {7, 5, " 100.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinPercentage(c.won, c.played), c.text) << c.won << " of " << c.played;
    }
}

// Columns are minimum widths: name 24, played 6, won 6, percentage 6 and points 9. A wider number
// is printed in full and pushes the rest right, as 1234567 and -1234567890 do here.
TEST(Bulletin, PlayerLineColumnsAndNumbersWiderThanTheirColumn) {
    EXPECT_EQ(WinnerLine(Player("ALICE", 3, 1, 120)), "ALICE" + Blanks(19) + Blanks(7) + "     3" +
                                                          Blanks(8) + "     1" + Blanks(5) +
                                                          "  33.3%      120");
    EXPECT_EQ(WinnerLine(Player("ABCDEFGHIJKLMNOPQRSTUVWX", 1234567, 1234567, -1234567890)),
              "ABCDEFGHIJKLMNOPQRSTUVWX" + Blanks(7) + "1234567" + Blanks(8) + "1234567" +
                  Blanks(5) + " 100.0%-1234567890");
}

TEST(Bulletin, PlainAndColourVersionsLineForLine) {
    WinnersTable t;
    ClearWinners(t);
    // BOB ties with ALICE at one win and is inserted later, so he is listed first. CAROL has no
    // wins and appears in neither version.
    InsertWinner(t, Player("ALICE", 3, 1, 120));
    InsertWinner(t, Player("CAROL", 2, 0, -20));
    InsertWinner(t, Player("BOB", 1, 1, 500));
    std::string plain, colour;
    BuildBulletins(t, "04-01-91", "21:07", plain, colour);

    const std::string head1 = "\x1b[40m\x1b[2J\x1b[H\x1b[0m";
    // 14 + 47 + 11 characters make 72, the width of the frame below.
    const std::string head2 = "Date: 04-01-91" + Blanks(47) + "Time: 21:07";
    const std::string head3 = "\xC9" + std::string(70, '\xCD') + "\xBB";
    const std::string head5 = "\xC8" + std::string(70, '\xCD') + "\xBC";
    const std::string head6 =
        "User Name                     Games Played   Games Won  Percent   Points";
    const std::string bob = "BOB" + Blanks(21) + Blanks(7) + "     1" + Blanks(8) + "     1" +
                            Blanks(5) + " 100.0%      500";
    const std::string alice = "ALICE" + Blanks(19) + Blanks(7) + "     3" + Blanks(8) + "     1" +
                              Blanks(5) + "  33.3%      120";

    // Between the bars 27 + 17 + 26 characters fill the frame's 70, and a blank follows the right
    // bar. Both versions begin with the same clear-screen line; the colour one adds only colour
    // sequences to the same text.
    EXPECT_EQ(plain, head1 + kCrLf + head2 + kCrLf + head3 + kCrLf + "\xBA" + Blanks(27) +
                         "Kelbra Statistics" + Blanks(26) + "\xBA " + kCrLf + head5 + kCrLf +
                         head6 + kCrLf + bob + kCrLf + alice + kCrLf);
    EXPECT_EQ(colour, head1 + kCrLf + kYellow + head2 + kCrLf + kRed + head3 + kCrLf + kRed +
                          "\xBA" + Blanks(26) + kCyan + " Kelbra Statistics" + kRed + Blanks(26) +
                          "\xBA " + kCrLf + kRed + head5 + kCrLf + kWhite + head6 + kCrLf + kGreen +
                          bob + kCrLf + kGreen + alice + kCrLf);
}

TEST(Bulletin, NobodyWithWinsGivesTheHeadingAndNoWinnersLineWithoutLineEnd) {
    WinnersTable t;
    ClearWinners(t);
    InsertWinner(t, Player("CAROL", 2, 0, -20));
    std::string plain, colour;
    BuildBulletins(t, "04-01-91", "21:07", plain, colour);
    const std::string tail = Blanks(15) + "No Winners yet!!!!";
    // Must stop the test here, since the unsigned subtraction below would wrap around on a shorter
    // text.
    ASSERT_GE(plain.size(), tail.size());
    EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);
    EXPECT_EQ(plain.substr(0, plain.size() - tail.size()).find("CAROL"), std::string::npos);
    int lineEnds = 0;
    for (std::size_t p = plain.find(kCrLf); p != std::string::npos; p = plain.find(kCrLf, p + 1))
        ++lineEnds;
    // One for the clear-screen line and five for the heading lines; the closing message adds none.
    EXPECT_EQ(lineEnds, 6);
    const std::string colourTail = Blanks(15) + kYellow + "No Winners yet!!!!";
    EXPECT_EQ(colour.substr(colour.size() - colourTail.size()), colourTail);
}

// Counts of damaged records can be as large as 32 bits go; wins that wrap around to a sum of 0
// must not turn a list of winners into "No Winners yet!!!!".
TEST(Bulletin, HugeWinCountsStillListTheirPlayers) {
    WinnersTable t;
    ClearWinners(t);
    // The three win counts add up to 2147483647 + 2147483647 + 2 = 2^32, which is 0 in 32 bits.
    InsertWinner(t, Player("ALICE", INT32_MAX, INT32_MAX, 0));
    InsertWinner(t, Player("BOB", INT32_MAX, INT32_MAX, 0));
    InsertWinner(t, Player("CAROL", 2, 2, 0));
    std::string plain, colour;
    BuildBulletins(t, "04-01-91", "21:07", plain, colour);
    EXPECT_NE(plain.find("CAROL"), std::string::npos);
    EXPECT_EQ(plain.find("No Winners"), std::string::npos);
    EXPECT_EQ(colour.find("No Winners"), std::string::npos);
}

}  // namespace kelbra
