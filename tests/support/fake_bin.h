// Test helper: a temporary folder of shell-script programs put first on PATH for its lifetime.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/env.h"

namespace qorv::testing {

class FakeBin {
public:
    // only: PATH holds the fake folder alone, so every other program is "not installed".
    explicit FakeBin(bool only = false) {
        const char* old = std::getenv("PATH");
        std::string path = dir_.str();
        if (!only && old && *old) path += std::string(":") + old;
        env_.set("PATH", path);
    }

    // Writes an executable /bin/sh script and returns its path.
    std::string add(const std::string& name, const std::string& body) const {
        std::string p = dir_.write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(p.c_str(), 0755);
        return p;
    }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace qorv::testing
