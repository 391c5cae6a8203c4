// The settings and licences dialogs in the real main window under Xvfb, with HOME and the
// configuration folder on temporary ones: Ctrl+, opens the settings, German reaches the dialog and
// the window at once and is saved, dark repaints the window and is saved, and the licences narrow
// to a typed filter, show their empty text, and close alone on Escape.
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "gui/shell/appearance.h"
#include "gui/shell/notifications.h"
#include "gui/shell/shell.h"
#include "gui/shell/theme.h"
#include "qt_warnings.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::windowtest;
using PK = AppView::PhaseKind;

class SettingsWindowTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    SettingsWindowTest() : ShellDriver("settings-window", SystemAppearance::Scheme::Light) {}

private:
    QString prefs_file() const { return tmp_.filePath("config/qorvane/gui.toml"); }
    QString saved() const {
        QFile f(prefs_file());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The window's own background, away from every control.
    QColor backdrop() {
        const QImage shot = w()->grabWindow();
        return shot.pixelColor(4, shot.height() - 4);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(w(), *c);
    }
    int list_count() {
        QQuickItem* list = item("lic-list");
        return list ? list->property("count").toInt() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        qorv::testing::WindowHomeOptions options;
        options.config_home = true;
        QVERIFY(tmp_.set_up(options));
    }

    void language_and_appearance_apply_at_once_and_are_saved() {
        Prefs prefs;
        prefs.language = "en";
        prefs.appearance = Appearance::Light;
        shell_ = std::make_unique<Shell>(ShellOptions{prefs, std::nullopt, &appearance_});
        QVERIFY(!shell_->open_main_window());
        QVERIFY(QTest::qWaitForWindowExposed(w()));
        QCOMPARE(shell_->view()->phase_kind(), PK::Start);
        QVERIFY(wait_item("start-headline"));
        QCOMPARE(text_of("start-headline"), QStringLiteral("Where did the disk space go?"));

        QTest::keyClick(w(), Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(wait_item("settings-title"));
        QCOMPARE(text_of("settings-title"), QStringLiteral("Settings"));
        QCOMPARE(text_of("set-config-path"), tmp_.filePath("config/qorvane/config.toml"));

        // German: the dialog and the window behind it change without a restart.
        click("set-lang-1");
        QTRY_COMPARE_WITH_TIMEOUT(text_of("settings-title"), QStringLiteral("Einstellungen"), TIMEOUT_MS);
        QCOMPARE(text_of("start-headline"), QStringLiteral("Wo ist der Speicherplatz geblieben?"));
        QCOMPARE(item("set-lang-1")->property("text").toString(), QStringLiteral("Deutsch"));
        QCOMPARE(text_of("set-version"), QStringLiteral("Qorvane 0.2.0"));
        QVERIFY2(saved().contains(QStringLiteral("language = \"de\"")), qPrintable(saved()));
        QVERIFY(saved().contains(QStringLiteral("appearance = \"light\"")));

        // Dark: the theme and the pixels of the window follow, and the choice is saved.
        const QColor light = backdrop();
        QVERIFY(!Theme::instance().dark());
        click("set-look-2");
        QTRY_VERIFY_WITH_TIMEOUT(Theme::instance().dark(), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(backdrop().lightness() < light.lightness() - 100, TIMEOUT_MS);
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), Theme::instance().palette().color(QPalette::Window));
        QVERIFY2(saved().contains(QStringLiteral("appearance = \"dark\"")), qPrintable(saved()));
        QVERIFY(saved().contains(QStringLiteral("language = \"de\"")));

        // A click on the selected segment changes nothing.
        const QString before = saved();
        QFile::remove(prefs_file());
        click("set-look-2");
        QTest::qWait(100);
        QVERIFY(!QFile::exists(prefs_file()));
        QFile f(prefs_file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before.toUtf8());
    }

    void licences_filter_and_close_alone() {
        QVERIFY(item("settings-title"));
        click("set-licenses");
        QVERIFY(wait_item("lic-summary"));
        QVERIFY(text_of("lic-summary").startsWith(QStringLiteral("Qorvane baut auf ")));
        const int all = list_count();
        QVERIFY2(all > 10, qPrintable(QString::number(all)));
        // The first package is shown with its texts.
        QVERIFY(!text_of("lic-name").isEmpty());

        // The search field has the focus: typing narrows the list, case and spaces aside.
        type("  QT6-");
        QTRY_VERIFY_WITH_TIMEOUT(list_count() > 0 && list_count() < all, TIMEOUT_MS);
        QVERIFY(!item("lic-none"));
        QVERIFY(text_of("lic-name").startsWith(QStringLiteral("qt6-")));
        QVERIFY(item("lic-repo"));

        type("zzz");
        QTRY_COMPARE_WITH_TIMEOUT(list_count(), 0, TIMEOUT_MS);
        QVERIFY(wait_item("lic-none"));
        QCOMPARE(text_of("lic-none"), QStringLiteral("Keine Treffer"));
        QVERIFY(!item("lic-name"));

        // Nothing but the window holds the settings dialog; a collection must leave it open.
        shell_->engine()->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(item("settings-title"));

        // Escape closes the licences only; the settings stay beneath.
        QTest::keyClick(w(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item("lic-summary"), TIMEOUT_MS);
        QTest::qWait(200);
        QVERIFY(item("settings-title"));

        // Reopened: an empty search and the whole list again.
        click("set-licenses");
        QVERIFY(wait_item("lic-summary"));
        QCOMPARE(list_count(), all);
        QCOMPARE(item("lic-search")->property("text").toString(), QString());
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
    }

    // What a dialog's own action reports ("Open file" without a handler) shows above the dialog, where
    // the small window puts the notification over the dialog's corner.
    void a_notification_shows_above_an_open_dialog() {
        QVERIFY(item("settings-title"));
        w()->resize(760, 480);
        Notifications::instance().push(Notifications::Kind::Error, QStringLiteral("cannot open the file"));
        QQuickItem* text = wait_item("note-text");
        QVERIFY(text);
        QQuickItem* note = text->parentItem();
        QQuickItem* dialog = item("settings-title");
        QTRY_VERIFY_WITH_TIMEOUT(note->opacity() == 1.0 && note->mapToScene({0, 0}).x() + note->width() <= w()->width(),
                                 TIMEOUT_MS);
        QTest::qWait(300);
        // The stripe at the note's left edge, in the danger colour, lies inside the dialog's frame.
        const QPointF stripe = note->mapToScene(QPointF(2, note->height() / 2));
        QQuickItem* popup = dialog;  // the dialog's frame: the item the overlay holds
        while (popup->parentItem() && !popup->parentItem()->inherits("QQuickOverlay")) popup = popup->parentItem();
        const QRectF frame(popup->mapToScene({0, 0}), popup->size());
        QVERIFY2(frame.contains(stripe), "the note does not meet the dialog here");
        const QImage shot = w()->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const QColor seen = shot.pixelColor(int(stripe.x() * dpr), int(stripe.y() * dpr));
        const QColor danger = Theme::instance().danger();
        QVERIFY2(qAbs(seen.red() - danger.red()) < 24 && qAbs(seen.green() - danger.green()) < 24 &&
                     qAbs(seen.blue() - danger.blue()) < 24,
                 qPrintable(seen.name() + " where the stripe is " + danger.name()));
        Notifications::instance().clear();
        w()->resize(1200, 820);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    SettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_window_xvfb.moc"
