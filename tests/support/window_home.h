// The temporary folder of a window test, and the environment that keeps the window away from the user's
// files: HOME with its cache and data folders, a configuration folder, the application's configuration,
// no Flatpak, and a `ps` first on PATH that lists no browser. Layout: home/ (HOME, .cache, .local/share),
// config/, tmp/ (a stand-in for /tmp), bin/ps.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "support/env.h"

namespace qorv::testing {

struct WindowHomeOptions {
    // Written as config.toml and named by QORV_CONFIG; empty: QORV_CONFIG names a missing file, so the
    // built-in settings apply.
    QByteArray config;
    // QORV_CONFIG unset instead: the application finds its file in the temporary configuration folder.
    bool config_home = false;
    // XDG_DATA_HOME, and with it the trash, below HOME; off where main() points it elsewhere.
    bool data_home = true;
};

class WindowHome : public QTemporaryDir {
public:
    // On a file system with a trash, named "qorv-<tag>-XXXXXX".
    explicit WindowHome(const char* tag)
        : QTemporaryDir(QString::fromStdString(trashable_temp_parent()) + "/qorv-" + tag + "-XXXXXX") {}

    QString home() const { return filePath("home"); }

    // Call in initTestCase, before the first window: GLib reads the data folder once. The variables
    // return to their values when this is destroyed. False when a folder or file cannot be made.
    bool set_up(const WindowHomeOptions& o = {}) {
        if (!isValid()) return false;
        for (const char* dir : {"home/.cache", "home/.local/share", "config", "tmp", "bin"})
            if (!QDir().mkpath(filePath(dir))) return false;
        env_.set("HOME", raw(home()))
            .set("XDG_CACHE_HOME", raw(home() + "/.cache"))
            .set("XDG_CONFIG_HOME", raw(filePath("config")))
            .set("XDG_STATE_HOME", raw(home() + "/.local/state"))  // a cleaning run's journal
            .unset("FLATPAK_ID");
        if (o.data_home) env_.set("XDG_DATA_HOME", raw(home() + "/.local/share"));
        if (o.config_home) {
            env_.unset("QORV_CONFIG");
        } else if (o.config.isEmpty()) {
            env_.set("QORV_CONFIG", raw(filePath("absent.toml")));
        } else {
            QFile config(filePath("config.toml"));
            if (!config.open(QIODevice::WriteOnly) || config.write(o.config) != o.config.size()) return false;
            env_.set("QORV_CONFIG", raw(config.fileName()));
        }
        // No browser runs: the real process list never decides what a test cleans.
        QFile ps(filePath("bin/ps"));
        if (!ps.open(QIODevice::WriteOnly) || ps.write("#!/bin/sh\necho bash\n") < 0) return false;
        ps.close();
        if (!ps.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return false;
        const char* path = std::getenv("PATH");
        env_.set("PATH", raw(filePath("bin")) + (path ? std::string(":") + path : std::string()));
        return true;
    }

private:
    static std::string raw(const QString& path) { return QFile::encodeName(path).toStdString(); }

    ScopedEnv env_;
};

}  // namespace qorv::testing
