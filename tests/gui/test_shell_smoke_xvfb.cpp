// The real program under Xvfb: its window appears with something drawn in it, and Ctrl+Q ends it at
// once with status 0, also in the middle of a long scan.
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "shell_support.h"

using namespace qorv::shelltest;

namespace {

constexpr int START_TIMEOUT_MS = 60000;
// Generous for a loaded machine.
constexpr int QUIT_TIMEOUT_MS = 15000;

QString run(const QString& program, const QStringList& args, int timeout_ms = 20000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The id of the program's main window, once it is mapped.
QString wait_for_window(QProcess& app) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < START_TIMEOUT_MS && app.state() == QProcess::Running) {
        QString ids = run("xdotool", {"search", "--onlyvisible", "--name", "^Qorvane$"});
        if (!ids.isEmpty()) return ids.split('\n').first();
        QTest::qWait(200);
    }
    return {};
}

QImage screenshot() {
    QProcess p;
    p.start("import", {"-window", "root", "png:-"});
    if (!p.waitForFinished(20000)) return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

QRect window_rect(const QString& id) {
    QString out = run("xdotool", {"getwindowgeometry", "--shell", id});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : out.split('\n')) {
        auto kv = line.split('=');
        if (kv.size() != 2) continue;
        if (kv[0] == "X") x = kv[1].toInt();
        if (kv[0] == "Y") y = kv[1].toInt();
        if (kv[0] == "WIDTH") w = kv[1].toInt();
        if (kv[0] == "HEIGHT") h = kv[1].toInt();
    }
    return QRect(x, y, w, h);
}

// Distinct colours inside r, counting up to a limit: a blank window has one.
int colours_in(const QImage& img, QRect r, int limit = 64) {
    QSet<QRgb> seen;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            seen.insert(img.pixel(x, y));
            if (seen.size() >= limit) return limit;
        }
    return int(seen.size());
}

void quit_with_keys(const QString& id) {
    run("xdotool", {"windowfocus", "--sync", id});
    run("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
}

}  // namespace

class ShellSmokeTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    void start(QProcess& app, const QString& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QORV_CONFIG", tmp_.path() + "/absent.toml");
        env.remove("QT_QPA_PLATFORM");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QORV_BINARY, {folder});
        QVERIFY(app.waitForStarted());
    }

    void expect_clean_exit(QProcess& app) {
        QVERIFY2(app.waitForFinished(QUIT_TIMEOUT_MS), "the program did not quit");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void window_shows_the_scanned_folder_and_quits() {
        QString folder = make_small(tmp_.path());
        QProcess app;
        start(app, folder);
        QString id = wait_for_window(app);
        QVERIFY2(!id.isEmpty(), "no window appeared");
        QRect r = window_rect(id);
        QVERIFY(r.width() >= 760 && r.height() >= 480);
        // Drawn: the frame, its text and icons give many colours, and it is not the bare screen.
        QTRY_VERIFY_WITH_TIMEOUT(colours_in(screenshot(), r) > 8, START_TIMEOUT_MS);
        QImage shot = screenshot();
        QVERIFY(shot.pixel(r.center()) != qRgb(0, 0, 0));
        quit_with_keys(id);
        expect_clean_exit(app);
    }

    void quits_at_once_in_the_middle_of_a_long_scan() {
        QProcess app;
        // The whole root file system: still walking when the window has appeared and the key arrives.
        start(app, "/");
        QString id = wait_for_window(app);
        QVERIFY2(!id.isEmpty(), "no window appeared");
        quit_with_keys(id);
        expect_clean_exit(app);
    }
};

QTEST_GUILESS_MAIN(ShellSmokeTest)
#include "test_shell_smoke_xvfb.moc"
