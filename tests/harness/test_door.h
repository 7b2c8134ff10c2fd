// The shared test harness: a Door on the simulated platform with its own temporary door directory
// and PCBoard directory, its own environment table and a capped simulated clock, so that every
// case starts fresh and nothing waits in real time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "door/door.h"

struct TestDoor {
    std::unique_ptr<Door> door;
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
};
