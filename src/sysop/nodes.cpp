// The node status file, its reader, the node list and the chat requests. The file is the BBS's
// and may change under the door at any time: it is opened for reading only, within one call,
// and a record is handed out only when a read gave all of its bytes. Names and node texts come
// from other callers' sessions, so they are shown as plain text and never expanded as macros.
#include "sysop/nodes.h"

#include <cstring>

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/prompts.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

constexpr uint32_t kMaxBufferBytes = 65024;
constexpr int32_t kSecondsPerDay = 86400;

struct StatusText {
    uint8_t code;
    const char* text;
};
constexpr StatusText kStatusTexts[] = {
    {' ', "No Caller this Node"}, {'A', "Available for Chat"}, {'D', "Out of Code in Door"},
    {'L', "Auto Logoff Pending"}, {'R', "Chat Request Sent"},  {'U', "Unavailable for Chat"},
    {'T', "Transferring a File"}, {'E', "Entering a Message"}, {'G', "Chatting with Group"},
    {'X', "Drop to DOS Pending"},
};
constexpr char kChattingWithNode[] = "Chatting with Node ";

std::string_view Bytes(const uint8_t* record, int offset, int size) {
    return std::string_view(reinterpret_cast<const char*>(record + offset),
                            static_cast<std::size_t>(size));
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

bool InUse(const uint8_t* record) {
    return record[nodefile::kNodeText] != ' ';
}

void OpenNodeFile(Door& door, RecordFile& f) {
    OpenRecordFile(door, f, door.board.nodeStatusFile.View(), nodefile::kNodeRecordsPerRead,
                   nodefile::kNodeRecordSize);
}

void ShowNode(Door& door, const uint8_t* r) {
    MessageParameters& p = door.session.params;
    p.text2 = Bytes(r, nodefile::kNodeText, 2);
    DisplayText(door, "$RED$ ");
    DisplayPlain(door, p.text2.View());
    DisplayPlain(door, "    ");
    Text255 status = "$GREEN$";
    status += PadRight(NodeStatusText(r[nodefile::kNodeStatus]), 21);
    DisplayText(door, status.View());
    p.text3 = Trimmed(Bytes(r, nodefile::kNodeName, nodefile::kNodeNameSize));
    DisplayText(door, "   $CYAN$");
    DisplayPlain(door, p.text3.View());
    std::string_view city = Trimmed(Bytes(r, nodefile::kNodeCity, nodefile::kNodeCitySize));
    if (!city.empty() && city[0] != ' ') {
        Text80 part = " - ";
        part += city;
        DisplayPlain(door, part.View());
    }
    ClearToEol(door);
    NewLine(door);
}

void ShowRequest(Door& door, SysopState& st, const RecordFile& f, const uint8_t* r) {
    MessageParameters& p = door.session.params;
    p.text3 = Trimmed(Bytes(r, nodefile::kNodeName, nodefile::kNodeNameSize));
    EraseLine(door, 0);
    p.number5 = RecordNumber(f);
    DisplayText(door, "$RED$(");
    DisplayPlain(door, p.text3.View());
    DisplayText(door, ") on node ($5W$) wants to CHAT with you!");
    Beep(door);
    NewLine(door);
    DisplayFile(door, door.session.displayNames.request.View());
    st.chatRequestsOn = false;
    InterruptInput(door);
}

}  // namespace

void OpenRecordFile(Door& door, RecordFile& f, std::string_view name, uint16_t recordsPerBuffer,
                    uint16_t recordSize) {
    f = RecordFile{};
    f.name = name;
    f.recordSize = recordSize;
    uint32_t most = recordSize > 0 ? kMaxBufferBytes / recordSize : 0;
    f.recordsPerBuffer = static_cast<uint16_t>(recordsPerBuffer < most ? recordsPerBuffer : most);
    if (f.recordsPerBuffer == 0 || name.empty()) return;
    if (!dos_open(door, f.name.View(), kDosRead, f.handle)) return;
    dos_getmem(door, f.buffer, static_cast<uint16_t>(f.recordsPerBuffer * recordSize));
    f.ended = false;
}

bool ReadNextRecord(Door& door, RecordFile& f, uint8_t* destination) {
    if (f.handle < 0 || f.buffer == nullptr) {
        f.ended = true;
        return false;
    }
    if (f.nextIndex >= f.held) {
        f.firstRecord = static_cast<uint16_t>(f.firstRecord + f.held);
        f.nextIndex = 0;
        f.held = 0;
        // From the next whole record on, whatever the last read left behind it. Where the seek
        // fails the records would come out of step with their numbers: the file ends there.
        uint16_t got = 0;
        if (dos_rseek(door, f.handle, f.firstRecord, f.recordSize, kSeekStart) &&
            dos_read(door, f.handle, f.buffer,
                     static_cast<uint16_t>(f.recordsPerBuffer * f.recordSize), got))
            f.held = static_cast<uint16_t>(got / f.recordSize);
        ++f.reads;
        if (f.held == 0) {
            f.ended = true;
            return false;
        }
    }
    std::memcpy(destination, f.buffer + static_cast<std::size_t>(f.nextIndex) * f.recordSize,
                f.recordSize);
    ++f.nextIndex;
    return true;
}

uint16_t RecordNumber(const RecordFile& f) {
    return static_cast<uint16_t>(f.firstRecord + f.nextIndex);
}

void CloseRecordFile(Door& door, RecordFile& f) {
    if (f.handle >= 0) (void)dos_close(door, f.handle);
    f.handle = -1;
    dos_freemem(door, f.buffer);
    f.ended = true;
}

std::string_view NodeStatusText(uint8_t code) {
    for (const StatusText& s : kStatusTexts)
        if (s.code == code) return s.text;
    return kChattingWithNode;
}

void ShowNodeList(Door& door) {
    RecordFile f;
    OpenNodeFile(door, f);
    if (f.ended) {
        CloseRecordFile(door, f);
        return;
    }
    NewLine(door);
    DisplayLine(door, "Node          Status                     Caller");
    DisplayPlainLine(door, "----   ---------------------   -------------------------");
    uint8_t record[nodefile::kNodeRecordSize];
    while (ReadNextRecord(door, f, record)) {
        if (!InUse(record)) continue;
        // Once the caller has stopped the list, the rest is read but not shown.
        if (MorePrompt(door)) continue;
        ShowNode(door, record);
    }
    CloseRecordFile(door, f);
}

void CheckChatRequests(Door& door, SysopState& st) {
    if (!door.board.multiNode || !st.chatRequestsOn) return;
    int32_t now = SecondsSinceMidnight(door);
    int32_t since = now - st.lastRequestCheck;
    if (since < 0) since += kSecondsPerDay;    // midnight has passed
    if (since < door.board.nodeCount) return;  // line 93: the seconds between looks
    st.lastRequestCheck = now;
    int16_t me = TextToInt(door.board.nodeNumber.View());
    // Node 0 does not exist: a record without digits in its request bytes asks nobody.
    if (me <= 0) return;
    RecordFile f;
    OpenNodeFile(door, f);
    if (f.handle < 0 && !door.board.nodeStatusFile.View().empty()) {
        // Each failed open costs the file layer's error line and pause, at every answer the
        // caller gives: a file that cannot be opened now (a directory that does not exist) is
        // not looked for again this visit, and the sysop is told once why.
        st.chatRequestsOn = false;
        Text128 notice = "Chat requests not looked for: can't open ";
        notice += Text64(door.board.nodeStatusFile.View());
        LocalWriteLine(door, notice.View());
        CloseRecordFile(door, f);
        return;
    }
    uint8_t record[nodefile::kNodeRecordSize];
    while (ReadNextRecord(door, f, record)) {
        if (!InUse(record)) continue;
        if (TextToInt(Bytes(record, nodefile::kNodeRequestTo, 2)) != me) continue;
        ShowRequest(door, st, f, record);
    }
    CloseRecordFile(door, f);
}

}  // namespace kelbra
