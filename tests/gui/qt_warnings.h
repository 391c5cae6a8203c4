// Collects every Qt warning (and worse) the program prints, and fails the test function it came in.
// QtTest puts a handler of its own in place when the run starts and passes nothing on to one
// installed before, so install from initTestCase(), after QtTest's; messages still reach QtTest's log.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>
#include <QtTest/QtTest>

namespace qorv::qttest {

inline QStringList* warnings = new QStringList;  // never freed: messages may arrive during exit
inline QtMessageHandler previous_handler = nullptr;

// A message Qt gives for something a case cannot avoid, which the case names, with its reason, by
// expect_warning: in that test function one message that matches is only logged.
struct ExpectedWarning {
    QByteArray function;
    QRegularExpression pattern;
};
inline QList<ExpectedWarning>* expected = new QList<ExpectedWarning>;

inline void expect_warning(const QRegularExpression& pattern) {
    expected->append({QByteArray(QTest::currentTestFunction()), pattern});
}

inline bool was_expected(const QString& msg) {
    for (qsizetype i = 0; i < expected->size(); ++i) {
        const ExpectedWarning& e = expected->at(i);
        if (e.function == QTest::currentTestFunction() && e.pattern.match(msg).hasMatch()) {
            expected->removeAt(i);
            return true;
        }
    }
    return false;
}

inline void collect_warning(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    previous_handler(type, ctx, msg);
    // The test environment's runtime folder is no concern of the window.
    if (type == QtDebugMsg || type == QtInfoMsg || msg.startsWith(QLatin1String("QStandardPaths:"))) return;
    if (was_expected(msg)) return;
    warnings->append(msg);
    // A warning fails the test function it came in, whether or not the test looks at the list. (QtTest
    // keeps its results on the main thread; a worker's warning waits in the list.)
    const QCoreApplication* app = QCoreApplication::instance();
    if (QTest::currentTestFunction() && app && QThread::currentThread() == app->thread())
        QTest::qFail(qPrintable(QStringLiteral("warning: ") + msg), ctx.file ? ctx.file : "(unknown)", ctx.line);
}

// Call from initTestCase(). Installed before QtTest's handler, this one would never be called; installed
// twice, it would call itself.
inline void collect_warnings() {
    if (!QTest::currentTestFunction()) qFatal("collect_warnings: call it from initTestCase(), after QtTest's handler");
    const QtMessageHandler before = qInstallMessageHandler(collect_warning);
    if (before != collect_warning) previous_handler = before;
}

}  // namespace qorv::qttest
