// Fixture folders on disk and helpers shared by the shell's Qt tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "support/stderr_capture.h"
#include <cstdio>
#include <string>
#include <unistd.h>

namespace qorv::shelltest {

using qorv::testing::StderrCapture;

inline void write_file(const QString& path, qsizetype bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture %s", qPrintable(path));
    f.write(QByteArray(bytes, 'q'));
}

inline std::string raw(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Writes config.toml in dir and points QORV_CONFIG at it.
inline bool use_config(const QString& dir, const QByteArray& text) {
    QFile f(dir + "/config.toml");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(text);
    f.close();
    qputenv("QORV_CONFIG", QFile::encodeName(dir + "/config.toml"));
    return true;
}

// A handful of files in two folders: scanned in a blink.
inline QString make_small(const QString& under) {
    QString root = under + "/photos-2024";
    write_file(root + "/holiday/beach.jpg", 40000);
    write_file(root + "/holiday/dunes.jpg", 25000);
    write_file(root + "/notes/list.txt", 3000);
    write_file(root + "/readme.md", 100);
    return root;
}

// Thousands of folders: a scan that is still walking long after a cancel flag was set right
// after its start, also on a fast machine.
inline QString make_large(const QString& under, int dirs = 2500, int files_per_dir = 4) {
    QString root = under + "/big";
    for (int d = 0; d < dirs; ++d) {
        QString folder = QStringLiteral("%1/d%2/s%3").arg(root).arg(d % 50).arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < files_per_dir; ++f) write_file(QStringLiteral("%1/f%2").arg(folder).arg(f), 10);
    }
    return root;
}

}  // namespace qorv::shelltest
