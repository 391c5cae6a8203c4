// A temporary HOME and XDG_DATA_HOME for tests that move things to the trash, as a global test
// environment. The folder lies on a real file system (a tmpfs has no trash of its own unless it holds the
// home): below /tmp unless that is a tmpfs, else below the working directory.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/env.h"

namespace qorv::testing {

// A fresh folder "qorv-<tag>-XXXXXX" on a file system that has a trash; empty (and a test failure) when
// it cannot be made.
inline std::string make_trashable_temp_dir(const char* tag) {
    std::string templ = trashable_temp_parent() + "/qorv-" + tag + "-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << templ << ": " << std::strerror(errno);
        return {};
    }
    return templ;
}

class TrashHome : public ::testing::Environment {
public:
    explicit TrashHome(const char* tag) : tag_(tag) {}
    void SetUp() override {
        base_ = make_trashable_temp_dir(tag_);
        ASSERT_FALSE(base_.empty());
        std::filesystem::create_directories(base_ + "/home");
        std::filesystem::create_directories(base_ + "/data");
        setenv("HOME", (base_ + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
        unsetenv("XDG_STATE_HOME");  // a cleaning run's journal of private names goes below the fake home
    }
    void TearDown() override {
        std::error_code ec;
        if (!base_.empty()) std::filesystem::remove_all(base_, ec);
    }
    static const std::string& base() { return base_; }

private:
    const char* tag_;
    static inline std::string base_;
};

}  // namespace qorv::testing
