// A desktop that has no application for a file, a folder or a web address: the user is told in the
// window, in the current language, instead of only on standard error. The session bus and every
// launcher are kept out of reach, so nothing is opened.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "gui/app/i18n.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"

using namespace qorv;

class DesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Notifications::instance().clear(); }
    void cleanupTestCase() { i18n::init("en"); }

    void unhandled_actions_are_told_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("open file en") << "en" << "open" << "Could not open “/tmp/q/config.toml”: no application on this desktop is set up to open it";
        QTest::newRow("open file de") << "de" << "open" << "„/tmp/q/config.toml“ konnte nicht geöffnet werden: keine Anwendung dieser Arbeitsumgebung ist zum Öffnen eingerichtet";
        QTest::newRow("address en") << "en" << "web" << "Could not open “https://example.org/src”: no application on this desktop is set up to open it";
        QTest::newRow("reveal en") << "en" << "reveal" << "Could not show “/tmp/q/a b.txt” in the file manager: no application on this desktop is set up to open it";
        QTest::newRow("reveal de") << "de" << "reveal" << "„/tmp/q/a b.txt“ konnte nicht im Dateimanager gezeigt werden: keine Anwendung dieser Arbeitsumgebung ist zum Öffnen eingerichtet";
    }
    void unhandled_actions_are_told() {
        QFETCH(QString, lang);
        QFETCH(QString, action);
        QFETCH(QString, text);
        i18n::init(lang.toStdString());
        if (action == "open") {
            QVERIFY(!open_with_desktop(QUrl::fromLocalFile("/tmp/q/config.toml"), "/tmp/q/config.toml"));
        } else if (action == "web") {
            QVERIFY(!open_with_desktop(QUrl("https://example.org/src"), "https://example.org/src"));
        } else {
            show_in_file_manager("/tmp/q/a b.txt");
        }
        const auto& notes = Notifications::instance().notes();
        QCOMPARE(notes.size(), size_t(1));
        QCOMPARE(notes[0].kind, Notifications::Kind::Error);
        QCOMPARE(notes[0].text, text);
    }
};

int main(int argc, char** argv) {
    // No launcher on the path, no desktop to ask for one, no session bus with a file manager.
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(empty.filePath("no-bus")));
    i18n::init("en");
    QGuiApplication app(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_desktop.moc"
