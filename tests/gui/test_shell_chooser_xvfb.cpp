// The window's own folder chooser under Xvfb with real clicks: a folder entered and opened is the
// folder scanned, also one without subfolders, and a picked row is scanned instead.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/app/shutdown.h"
#include "gui/shell/app_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "qt_warnings.h"
#include "shell_support.h"
#include "support/quick_items.h"

using namespace qorv;
using namespace qorv::shelltest;
using qorv::testing::find_visible;
using PK = AppView::PhaseKind;

namespace {

constexpr int TIMEOUT_MS = 30000;

// A fake home: projects/ holds leaf/ (files only) and other/; the first row of projects/ is leaf,
// so scanning the highlighted row instead of the folder shown would be caught.
QTemporaryDir* home = nullptr;

}  // namespace

class ShellChooserTest : public QObject {
    Q_OBJECT

    FixedAppearance appearance_;
    std::unique_ptr<Shell> shell_;

    QQuickWindow* w() { return shell_->window(); }
    // The window's root item holds the content and the overlay, where the dialog's items live.
    QQuickItem* overlay_item(const QString& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return find_visible(w()->contentItem(), name);
    }
    QQuickItem* wait_for(const QString& name) {
        QQuickItem* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = overlay_item(name)) != nullptr; }, TIMEOUT_MS))
            qWarning("no %s", qPrintable(name));
        return found;
    }
    QPoint centre(QQuickItem* it) { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint(); }
    void click(const QString& name) {
        QQuickItem* it = wait_for(name);
        QVERIFY2(it, qPrintable(name));
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre(it));
    }
    void double_click(const QString& name) {
        QQuickItem* it = wait_for(name);
        QVERIFY2(it, qPrintable(name));
        QTest::mouseDClick(w(), Qt::LeftButton, {}, centre(it));
    }
    QString text(const QString& name) {
        QQuickItem* it = overlay_item(name);
        return it ? it->property("text").toString() : QString();
    }
    std::vector<std::string> scanned_roots() {
        const Ready* r = ready_of(shell_->view()->phase());
        return r ? r->scan.roots : std::vector<std::string>{};
    }
    std::string at(const char* rel) { return raw(home->path() + "/" + QString::fromLatin1(rel)); }

    void open_chooser() {
        click(QStringLiteral("choose"));
        QVERIFY(wait_for(QStringLiteral("chooser-list")));
        QCOMPARE(text(QStringLiteral("chooser-accept")), QStringLiteral("Scan"));
        // The two buttons side by side are one size high.
        QVERIFY(qAbs(overlay_item(QStringLiteral("chooser-cancel"))->height() - overlay_item(QStringLiteral("chooser-accept"))->height()) < 1);
        QCOMPARE(text(QStringLiteral("chooser-folder")), home->path());
    }

private Q_SLOTS:
    void initTestCase() { qttest::collect_warnings(); }
    void init() {
        Prefs prefs;
        prefs.language = "en";
        shell_ = std::make_unique<Shell>(ShellOptions{prefs, std::nullopt, &appearance_, false});
        auto error = shell_->open_main_window();
        QVERIFY2(!error, error ? qPrintable(*error) : "");
        QVERIFY(QTest::qWaitForWindowExposed(w()));
        qttest::warnings->clear();
    }
    void cleanup() {
        // The dialog and its rows bind without a single QML warning.
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join('\n')));
        shell_.reset();
    }

    void entered_folder_without_subfolders_is_scanned() {
        open_chooser();
        double_click(QStringLiteral("chooser-row-projects"));
        QTRY_COMPARE(text(QStringLiteral("chooser-folder")), home->path() + "/projects");
        double_click(QStringLiteral("chooser-row-leaf"));
        QTRY_COMPARE(text(QStringLiteral("chooser-folder")), home->path() + "/projects/leaf");
        QVERIFY(wait_for(QStringLiteral("chooser-empty")));
        click(QStringLiteral("chooser-accept"));
        QTRY_COMPARE_WITH_TIMEOUT(shell_->view()->phase_kind(), PK::Ready, TIMEOUT_MS);
        QCOMPARE(scanned_roots(), std::vector<std::string>{at("projects/leaf")});
    }

    void entered_folder_is_scanned_not_its_first_row() {
        open_chooser();
        double_click(QStringLiteral("chooser-row-projects"));
        QTRY_VERIFY(overlay_item(QStringLiteral("chooser-row-leaf")));
        click(QStringLiteral("chooser-accept"));
        QTRY_COMPARE_WITH_TIMEOUT(shell_->view()->phase_kind(), PK::Ready, TIMEOUT_MS);
        QCOMPARE(scanned_roots(), std::vector<std::string>{at("projects")});
    }

    void picked_row_is_scanned() {
        open_chooser();
        double_click(QStringLiteral("chooser-row-projects"));
        click(QStringLiteral("chooser-row-other"));
        QTRY_COMPARE(text(QStringLiteral("chooser-status")), "Scans " + home->path() + "/projects/other");
        click(QStringLiteral("chooser-accept"));
        QTRY_COMPARE_WITH_TIMEOUT(shell_->view()->phase_kind(), PK::Ready, TIMEOUT_MS);
        QCOMPARE(scanned_roots(), std::vector<std::string>{at("projects/other")});
    }

    void keyboard_alone_enters_and_scans() {
        open_chooser();
        // Down picks the first row (projects), Enter opens it; Enter with nothing picked scans.
        QTest::keyClick(w(), Qt::Key_Down);
        QTRY_COMPARE(text(QStringLiteral("chooser-status")), "Scans " + home->path() + "/projects");
        QTest::keyClick(w(), Qt::Key_Return);
        QTRY_COMPARE(text(QStringLiteral("chooser-folder")), home->path() + "/projects");
        QTest::keyClick(w(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(shell_->view()->phase_kind(), PK::Ready, TIMEOUT_MS);
        QCOMPARE(scanned_roots(), std::vector<std::string>{at("projects")});
    }

    // A folder that cannot be listed says so once: the status tells why, no "No subfolders" beside it.
    void unreadable_folder_says_only_that() {
        const QString gone = home->path() + "/zz-gone";
        QVERIFY(QDir().mkpath(gone));
        open_chooser();
        double_click(QStringLiteral("chooser-row-zz-gone"));
        QTRY_COMPARE(text(QStringLiteral("chooser-folder")), gone);
        QVERIFY(wait_for(QStringLiteral("chooser-empty")));
        // Gone once shown: listing it again fails, as it does for one the user may not read.
        QVERIFY(QDir().rmdir(gone));
        click(QStringLiteral("chooser-hidden"));
        QTRY_COMPARE(text(QStringLiteral("chooser-status")), QStringLiteral("This folder cannot be read."));
        QVERIFY(!overlay_item(QStringLiteral("chooser-empty")));
        click(QStringLiteral("chooser-cancel"));
        QTRY_VERIFY(!overlay_item(QStringLiteral("chooser-list")));
    }

    void cancel_changes_nothing() {
        open_chooser();
        click(QStringLiteral("chooser-cancel"));
        QTRY_VERIFY(!overlay_item(QStringLiteral("chooser-list")));
        QCOMPARE(shell_->view()->phase_kind(), PK::Start);
    }
};

int main(int argc, char** argv) {
    qputenv("LANGUAGE", "en");
    home = new QTemporaryDir(QDir::tempPath() + "/qorv-chooser-home-XXXXXX");
    write_file(home->path() + "/projects/leaf/a.bin", 5000);
    write_file(home->path() + "/projects/leaf/b.bin", 3000);
    write_file(home->path() + "/projects/other/c.bin", 100);
    QDir().mkpath(home->path() + "/.hidden-stuff");
    qputenv("HOME", QFile::encodeName(home->path()));
    // No configuration file of the machine's user.
    qputenv("QORV_CONFIG", "");
    QGuiApplication app(argc, argv);
    ShellChooserTest test;
    int status = QTest::qExec(&test, argc, argv);
    delete home;
    shutdown::finish(status, std::chrono::milliseconds(0));
}

#include "test_shell_chooser_xvfb.moc"
