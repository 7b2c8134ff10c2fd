// The node status file of a multi-node board: one 53-byte record per node, written by the BBS and
// only read here. The node list (Alt-M) shows it to the caller; the chat-request check finds the
// nodes that ask this node's caller to chat. Both read it through RecordFile, a buffered
// sequential reader that takes a whole buffer of records per read.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace kelbra {

struct Door;
struct SysopState;  // sysop/sysop.h

namespace nodefile {
constexpr uint16_t kNodeRecordSize = 53;
constexpr uint16_t kNodeRecordsPerRead = 20;
constexpr int kNodeStatus = 0;     // status code (NodeStatusText)
constexpr int kNodeRequestTo = 0;  // bytes 0 and 1 read as a number: the node asked to chat
constexpr int kNodeText = 2;       // 2 bytes; a blank first byte marks an unused record
constexpr int kNodeName = 4;       // 25 bytes
constexpr int kNodeNameSize = 25;
constexpr int kNodeCity = 29;  // 24 bytes
constexpr int kNodeCitySize = 24;
}  // namespace nodefile

struct RecordFile {
    Text64 name;
    int16_t handle = -1;  // -1: the open failed
    uint16_t recordsPerBuffer = 0;
    uint16_t recordSize = 0;
    uint8_t* buffer = nullptr;  // a DOS memory block of recordsPerBuffer * recordSize bytes
    uint16_t firstRecord = 0;   // number (from 0) of the first record in the buffer
    uint16_t nextIndex = 0;     // index in the buffer of the next record to hand out
    uint16_t held = 0;          // whole records in the buffer
    // The open failed, or the last read found no further record.
    bool ended = true;
    uint32_t reads = 0;  // reads made since the open
};

// Opens the file for reading. A file that cannot be opened reads as ended, without a buffer.
void OpenRecordFile(Door& door, RecordFile& f, std::string_view name, uint16_t recordsPerBuffer,
                    uint16_t recordSize);
// Copies the next whole record to destination (recordSize bytes); false, with nothing copied and
// the file ended, when there is none. Only bytes a read actually gave are ever handed out: a
// partial record at the end, or a read that failed, ends the file.
bool ReadNextRecord(Door& door, RecordFile& f, uint8_t* destination);
// Records handed out so far: the number (from 1) of the record read last.
uint16_t RecordNumber(const RecordFile& f);
void CloseRecordFile(Door& door, RecordFile& f);

// The text the node list shows for a status code, at most 20 characters.
std::string_view NodeStatusText(uint8_t code);
// Alt-M: every node in use, its status and its caller, shown to the caller with More: stops.
void ShowNodeList(Door& door);
// Run when the line editor starts: at most once per poll interval (PCBOARD.DAT line 93, in
// seconds) on a multi-node board, tells the caller of every node that asks them to chat; after
// the first request shown, no further look happens in this run.
void CheckChatRequests(Door& door, SysopState& st);

}  // namespace kelbra
