// Collects every Qt warning (and worse) the program prints, so a test can fail on the ones its case
// caused. Install before the application is created; messages still reach the previous handler.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qorv::qttest {

inline QStringList* warnings = new QStringList;  // never freed: messages may arrive during exit
inline QtMessageHandler previous_handler = nullptr;

inline void collect_warning(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    // The test environment's runtime folder is no concern of the window.
    if (type != QtDebugMsg && type != QtInfoMsg && !msg.startsWith(QLatin1String("QStandardPaths:")))
        warnings->append(msg);
    previous_handler(type, ctx, msg);
}

inline void collect_warnings() { previous_handler = qInstallMessageHandler(collect_warning); }

}  // namespace qorv::qttest
