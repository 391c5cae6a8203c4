// Folder chains deeper than PATH_MAX or a thread's stack, built one level at a time through openat, so no
// path longer than one name is ever passed to the kernel.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qorv::testing {

struct DeepLevel {
    const char* dir = "d";           // the folder that continues the chain at every level
    const char* side = nullptr;      // a sibling folder at every level, holding an empty file "f"
    const char* bottom = nullptr;    // a file in the deepest folder
    std::string bottom_content = "x";
};

// Creates `depth` nested folders below the existing folder root.
inline void build_deep_chain(const std::string& root, int depth, const DeepLevel& level = {}) {
    auto fail = [](const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); };
    int cur = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) fail("open root");
    for (int i = 0; i < depth; ++i) {
        if (level.side) {
            if (::mkdirat(cur, level.side, 0755) != 0) fail("mkdir side");
            int side = ::openat(cur, level.side, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int f = side < 0 ? -1 : ::openat(side, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (f < 0) fail("create side file");
            ::close(f);
            ::close(side);
        }
        if (::mkdirat(cur, level.dir, 0755) != 0) fail("mkdir level");
        int next = ::openat(cur, level.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) fail("open level");
        ::close(cur);
        cur = next;
    }
    if (level.bottom) {
        int f = ::openat(cur, level.bottom, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string& c = level.bottom_content;
        if (f < 0 || ::write(f, c.data(), c.size()) != static_cast<ssize_t>(c.size())) fail("write bottom");
        ::close(f);
    }
    ::close(cur);
}

}  // namespace qorv::testing
