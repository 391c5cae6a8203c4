// A stand-in root view for the storage view's Qt tests: it holds a phase and answers like the real one.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "gui/app/state.h"
#include "gui/storage/storage_host.h"
#include "support/tree_builder.h"

namespace qorv::storagetest {

class TestHost : public StorageHost {
public:
    Phase phase{PhaseStart{}};
    bool profiling = false;
    std::vector<std::string> exclude_patterns;
    int repaints = 0;

    Ready* ready() override { return ready_of(phase); }
    bool profile() const override { return profiling; }
    std::vector<std::string> excludes() const override { return exclude_patterns; }
    void repaint() override {
        ++repaints;
        StorageHost::repaint();
    }

    // A ready phase over the tree, as a finished full scan makes it.
    Ready& show(Tree tree, std::vector<std::string> roots = {"/scan"}) {
        phase = std::make_unique<Ready>(
            Ready::from_scan(std::make_shared<const Tree>(std::move(tree)), std::move(roots), std::chrono::seconds(1)));
        repaint();
        return *ready();
    }
};

// Collects what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // What was written so far; capturing goes on.
    std::string text() {
        std::fflush(stderr);
        std::string out;
        std::rewind(file_);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Whether the scene graph of this process renders in software (QT_QUICK_BACKEND=software).
inline bool software_backend() { return QQuickWindow::sceneGraphBackend() == QLatin1String("software"); }

}  // namespace qorv::storagetest
