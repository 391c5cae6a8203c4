// Helpers of the system-cleaner tests: files of a given size, and what a report holds.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clean/sys_measure.h"

namespace qorv::testing {

// A file of `bytes` bytes, its folders made as needed.
inline void file(const std::string& p, size_t bytes = 5000) {
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::string data(bytes, 'x');
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

// Whether the path names anything, a dangling link included.
inline bool exists(const std::string& p) { return std::filesystem::exists(std::filesystem::symlink_status(p)); }

inline const SysItem* find_item(const SysReport& r, const std::string& id) {
    for (const SysItem& i : r.items)
        if (i.id == id) return &i;
    return nullptr;
}

// The last components of the paths, sorted.
inline std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(std::filesystem::path(p).filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qorv::testing
