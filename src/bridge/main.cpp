// kelbra-bridge: runs the door for a BBS that passes DOOR32.SYS or DOOR.SYS (bridge.h).
#include <ctime>
#include <string>
#include <vector>

#include "bridge/bridge.h"

int main(int argc, char** argv) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    CallTime at{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
    return RunBridge(std::vector<std::string>(argv + 1, argv + argc), at);
}
