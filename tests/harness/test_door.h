// The shared test harness: a Door on the simulated platform with its own temporary door directory
// and PCBoard directory, its own environment table and a capped simulated clock, so that every
// case starts fresh and nothing waits in real time. A test that needs a remote caller connects
// one: a scripted caller at the far end of the serial line, who types (now or later on the
// simulated clock), may hang up at a chosen point, and keeps everything the door sent.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "door/door.h"
#include "sysop/sysop.h"

namespace kelbra {

struct TestDoor {
    std::unique_ptr<Door> door;
    // The sysop module's record, beside the door as in a run; the door's hooks point at it.
    SysopState sysop;
    std::filesystem::path root;    // the temporary directory, removed afterwards
    std::filesystem::path doorDir; // the door's current directory
    std::filesystem::path pcbDir;  // root/pcb

    TestDoor();
    ~TestDoor();
    TestDoor(const TestDoor&) = delete;
    TestDoor& operator=(const TestDoor&) = delete;

    Door& operator*() { return *door; }
    Door* operator->() { return door.get(); }

    // Files relative to the door directory.
    void WriteFile(const std::string& relative, std::string_view bytes);
    std::string ReadFile(const std::string& relative) const;
    bool FileExists(const std::string& relative) const;

    // Binds a scripted caller line to the door's COM1 and makes the session a remote one
    // (localConnection false, the board's COM port COM1, the port set up). A fresh door (one put
    // in `door` later) needs it again; so does a door switched to the UART mode.
    void ConnectCaller();
    // Keys the caller types: arriving at once, or once the simulated clock has moved on by the
    // given seconds ("\r" ends an answer).
    void CallerTypes(std::string_view keys);
    void CallerTypesAfter(int seconds, std::string_view keys);
    // The caller hangs up once the door has sent this many bytes in all (the rest of the write
    // is lost), or once the door has read this many typed bytes.
    void HangUpAfterReceived(int64_t bytes);
    void HangUpAfterRead(int64_t keys);
    // Everything the caller has received since the line was connected.
    std::string Received() const;
    // What the caller has received since the last call (or since the line was connected).
    std::string ReceivedSinceLast();
    // Typed keys the door has not read (yet).
    std::size_t UnreadKeys() const;

  private:
    std::size_t receivedMark_ = 0;
};

}  // namespace kelbra
