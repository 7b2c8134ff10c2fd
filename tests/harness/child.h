// A test body run in a forked child, for what must not touch the test process itself: signal
// dispositions, standard input and output, the process's own terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelbra {

// What the child wrote to its report descriptor, and its wait status.
struct Child {
    std::string report;
    int status = 0;
};

// Runs body(report) in a forked child, which then exits with 0 unless body ended it otherwise;
// reads the report until the child closes it, then reaps the child.
Child RunInChild(const std::function<void(int report)>& body);
// Writes s to the report; a child that cannot write exits with 3.
void Say(int report, std::string_view s);

}  // namespace kelbra
