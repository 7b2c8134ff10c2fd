// Temporary directories for tests. Each is made new by mkdtemp, so its name cannot be foreseen and
// is never one an earlier run (another user's, say) left behind; all of a test process's
// directories are inside one directory of its own under the system's temporary directory
// ($TMPDIR when set, else /tmp). That directory goes, with whatever is left in it, when the
// process that made it ends normally. It is made before the process first forks, so what a
// forked child makes (a child ends with _exit, without destructors) is inside it too, and a run
// leaves the temporary directory as it found it.
#pragma once

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kelbra {

namespace testdir {

namespace detail {

inline std::filesystem::path MakeUnder(const std::filesystem::path& parent, std::string_view name) {
    std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

struct ProcessRoot {
    std::filesystem::path path;
    pid_t owner;
    ProcessRoot()
        : path(MakeUnder(std::filesystem::temp_directory_path(), "kelbra-tests")),
          owner(getpid()) {}
    ~ProcessRoot() {
        // A forked child that ends through exit() runs this too; only the maker removes it.
        if (getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ProcessRoot(const ProcessRoot&) = delete;
    ProcessRoot& operator=(const ProcessRoot&) = delete;
};

inline ProcessRoot& Root() {
    static ProcessRoot root;
    return root;
}

inline void BeforeFork() {
    try {
        Root();
    } catch (...) {
        // No temporary directory to be had: the first Make() reports it.
    }
}

inline const bool kRootBeforeFork = pthread_atfork(BeforeFork, nullptr, nullptr) == 0;

}  // namespace detail

// A new empty directory "<name>-XXXXXX" in the process's own test directory.
inline std::filesystem::path Make(std::string_view name) {
    return detail::MakeUnder(detail::Root().path, name);
}

}  // namespace testdir

}  // namespace kelbra
