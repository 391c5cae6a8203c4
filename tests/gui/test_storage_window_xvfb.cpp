// The storage view in the real main window under Xvfb, driven by pointer events: a scanned fixture
// folder is painted and profiled, hovered, zoomed, switched and recoloured; its context menu opens on
// chart segments; an item goes to a temporary trash through the confirmation dialog; a path is copied.
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "gui/app/storage/menu.h"
#include "gui/app/storage/chart.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/mode_state.h"
#include "gui/shell/shell.h"
#include "gui/shell/app_view_host.h"
#include "gui/shell/notifications.h"
#include "support/quick_items.h"
#include "gui/storage/storage_view.h"
#include "gui/shell/appearance.h"
#include "gui/shell/app_view.h"
#include "qt_warnings.h"
#include "storage_support.h"
#include "support/window_home.h"

using namespace qorv;
using qorv::testing::find_visible;
using namespace qorv::storagetest;
using qorv::qttest::warnings;
using PK = AppView::PhaseKind;

namespace {

constexpr int TIMEOUT_MS = 30000;
constexpr qint64 MiB = 1 << 20;

// Created before the application: GLib reads the data folder once.
QTemporaryDir* data_home = nullptr;

void write_file(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    // Real data, so the blocks are allocated.
    QByteArray chunk(64 * 1024, 'q');
    for (qint64 left = bytes; left > 0; left -= chunk.size()) f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
}

std::string raw(const QString& path) { return QFile::encodeName(path).toStdString(); }

struct Opened {
    FixedAppearance appearance{SystemAppearance::Scheme::NoPreference};
    std::unique_ptr<Shell> shell;

    explicit Opened(const QString& folder) {
        Prefs prefs;
        prefs.language = "en";
        shell = std::make_unique<Shell>(ShellOptions{prefs, raw(folder), &appearance});
        if (auto error = shell->open_main_window()) qWarning("window: %s", qPrintable(*error));
    }
    QQuickWindow* window() const { return shell->window(); }
    AppView* view() const { return shell->view(); }
    Ready& ready() const { return *ready_of(view()->phase()); }
    StorageHost* host() const { return view()->mode_view<StorageView>()->host(); }
};

}  // namespace

class StorageWindowTest : public QObject {
    Q_OBJECT

    qorv::testing::WindowHome tmp_{"window"};
    std::unique_ptr<Opened> o_;

    QQuickWindow* w() { return o_->window(); }
    QQuickItem* item(const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return find_visible(w()->contentItem(), QString::fromLatin1(name));
    }
    QObject* popup(const char* name) { return w()->findChild<QObject*>(QString::fromLatin1(name)); }

    // Opens the window on the folder and waits for the first painted frame of its chart.
    void open(const QString& folder) {
        o_ = std::make_unique<Opened>(folder);
        QVERIFY(QTest::qWaitForWindowExposed(w()));
        QTRY_COMPARE_WITH_TIMEOUT(o_->view()->phase_kind(), PK::Ready, TIMEOUT_MS);
        wait_for_layout();
    }
    void wait_for_layout() {
        const ChartCaches& c = o_->host()->caches();
        Ready& r = o_->ready();
        if (chart_of(r).view_mode == ViewMode::Sunburst)
            QTRY_VERIFY_WITH_TIMEOUT(c.paths.key && c.paths.key->generation == chart_of(r).generation, TIMEOUT_MS);
        else
            QTRY_VERIFY_WITH_TIMEOUT(c.tiles.key && c.tiles.key->generation == chart_of(r).generation, TIMEOUT_MS);
    }

    NodeId child(NodeId parent, const char* name) {
        const Tree& t = *o_->ready().scan.tree;
        for (NodeId c : t.children(parent))
            if (t.name(c) == name) return c;
        qFatal("no child %s", name);
    }

    // The window point in the middle of the node's sunburst segment (the centre for ring 0).
    QPoint segment(NodeId node) {
        if (auto p = segment_point(o_->ready(), o_->host()->caches().bounds, node)) return *p;
        qFatal("no segment for %u", node);
    }

    // A left click in the middle of the item once its place has settled: a popup lays out its
    // entries a frame after it opened.
    void click(QQuickItem* it) {
        QPoint at = centre_of(it);
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(30);
            const QPoint again = centre_of(it);
            if (again == at) break;
            at = again;
        }
        QTest::mouseClick(w(), Qt::LeftButton, {}, at);
    }

    // Moves the pointer there, by way of a neighbouring pixel so the move is never dropped as none.
    void move_to(QPoint p) {
        QTest::mouseMove(w(), p + QPoint(1, 1));
        QTest::mouseMove(w(), p);
    }

    // Right click at p, then the object names of the menu's entries in order ("-" for a separator).
    QStringList menu_at(QPoint p) {
        move_to(p);
        QTest::mousePress(w(), Qt::RightButton, {}, p);
        QTest::mouseRelease(w(), Qt::RightButton, {}, p);
        QObject* menu = popup("storage-menu");
        [&] { QTRY_VERIFY_WITH_TIMEOUT(menu && menu->property("opened").toBool(), TIMEOUT_MS); }();
        QStringList out;
        const int n = menu->property("count").toInt();
        for (int i = 0; i < n; ++i) {
            QQuickItem* it = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
            QString name = it->objectName().isEmpty() ? QStringLiteral("-") : it->objectName();
            if (!it->isEnabled()) name += "(off)";
            out << name;
        }
        return out;
    }
    void click_menu_entry(MenuAction a) {
        const QString name = QStringLiteral("menu-%1").arg(static_cast<int>(a));
        QQuickItem* it = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((it = item(qPrintable(name))) != nullptr, TIMEOUT_MS);
        click(it);
    }
    void close_menu() {
        QTest::keyClick(w(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popup("storage-menu")->property("visible").toBool(), TIMEOUT_MS);
    }

    // fixture/: three 1 MiB files and a folder of two 1 MiB files.
    QString fixture(const QString& name) {
        const QString root = tmp_.filePath(name);
        for (const char* f : {"one.bin", "two.bin", "three.bin"}) write_file(root + "/" + f, MiB);
        write_file(root + "/pair/a.dat", MiB);
        write_file(root + "/pair/b.dat", MiB);
        return root;
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        qorv::testing::WindowHomeOptions options;
        options.data_home = false;
        QVERIFY(tmp_.set_up(options));
    }
    void init() {
        Notifications::instance().clear();
        warnings->clear();
    }
    void cleanup() {
        o_.reset();
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->join('\n')));
    }

    void profile_line_and_status_line_match_the_disk() {
        const QString root = fixture("profiled");
        StderrCapture err;
        qputenv("QORV_PROFILE", "1");
        open(root);
        qunsetenv("QORV_PROFILE");
        std::string text;
        QTRY_VERIFY_WITH_TIMEOUT((text = err.text()).find("paint: 7 arcs in ") != std::string::npos, TIMEOUT_MS);
        QVERIFY2(std::regex_search(text, std::regex(R"(paint: 7 arcs in [0-9.]+(ns|µs|ms|s)\n)")), text.c_str());

        // Drawn through the multisampled layer: the centre disk in the light theme's grey.
        const QPoint centre = segment(o_->ready().place.root);
        QTRY_VERIFY_WITH_TIMEOUT(w()->grabWindow().pixelColor(centre) == QColor(230, 230, 230), TIMEOUT_MS);

        QProcess du;
        du.start("du", {"-sx", "-B1", root});
        QVERIFY(du.waitForFinished(TIMEOUT_MS));
        const uint64_t disk = QString::fromLocal8Bit(du.readAllStandardOutput()).split('\t').first().toULongLong();
        QVERIFY(disk >= 5 * MiB);
        QCOMPARE(o_->ready().scan.tree->node(0).disk_bytes, disk);
        QQuickItem* status = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((status = item("status-summary")) != nullptr, TIMEOUT_MS);
        const QString summary = status->property("text").toString();
        QVERIFY2(summary.startsWith(QString::fromStdString(i18n::bytes(disk)) + " used \u00b7 7 entries"),
                 qPrintable(summary));
    }

    void pointer_zooms_and_the_bar_switches() {
        open(fixture("pointer"));
        Ready& r = o_->ready();
        const NodeId pair = child(r.place.root, "pair");

        // Hover: the segment is the hover, the tooltip names it.
        move_to(segment(pair));
        QTRY_VERIFY_WITH_TIMEOUT(chart_of(r).hover.is_node(pair), TIMEOUT_MS);
        QQuickItem* tip = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tip = item("chart-tooltip")) != nullptr, TIMEOUT_MS);
        QCOMPARE(find_visible(tip, "tip-title")->property("text").toString(), QStringLiteral("pair"));

        // Click: zoom in; the breadcrumb grows and back is enabled.
        QTest::mouseClick(w(), Qt::LeftButton, {}, segment(pair));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, pair, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("crumb-1") != nullptr, TIMEOUT_MS);
        QVERIFY(item("back")->isEnabled());
        wait_for_layout();
        // Centre click: back out.
        QTest::mouseClick(w(), Qt::LeftButton, {}, segment(pair));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, r.place.root, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!item("back")->isEnabled(), TIMEOUT_MS);

        // In again through the list, out through the first crumb and then the back button.
        wait_for_layout();
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item(qPrintable(QStringLiteral("row-%1").arg(pair)))));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, pair, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("crumb-0") && item("crumb-0")->isEnabled(), TIMEOUT_MS);
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item("crumb-0")));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, r.place.root, TIMEOUT_MS);
        r.place.focus = pair;
        r.relayout();
        o_->host()->window().repaint_window();
        QTRY_VERIFY_WITH_TIMEOUT(item("back")->isEnabled(), TIMEOUT_MS);
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item("back")));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, r.place.root, TIMEOUT_MS);

        // View switch: treemap, hover gone, no centre label.
        wait_for_layout();
        move_to(segment(pair));
        QTRY_VERIFY_WITH_TIMEOUT(!chart_of(r).hover.empty(), TIMEOUT_MS);
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item("view-1")));
        QTRY_COMPARE_WITH_TIMEOUT(chart_of(r).view_mode, ViewMode::Treemap, TIMEOUT_MS);
        QVERIFY(chart_of(r).hover.empty());
        QTRY_VERIFY_WITH_TIMEOUT(item("chart-centre") == nullptr, TIMEOUT_MS);
        wait_for_layout();

        // Colouring menu: file type, with its legend.
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item("colors")));
        QTRY_VERIFY_WITH_TIMEOUT(popup("colors-menu")->property("opened").toBool(), TIMEOUT_MS);
        QQuickItem* by_type = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((by_type = item("color-1")) != nullptr, TIMEOUT_MS);
        click(by_type);
        QTRY_COMPARE_WITH_TIMEOUT(chart_of(r).color_mode, ColorMode::FileType, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("legend-item") != nullptr, TIMEOUT_MS);
        QCOMPARE(item("colors")->property("text").toString(), QStringLiteral("File type"));
    }

    // Zooming into a folder of more entries than the list shows brings in its "more" line; that line's
    // height once depended on its own visibility, and Qt printed a binding loop each time it came in.
    void a_wide_folder_says_how_many_more_without_warnings() {
        // QtTest's own handler sees what the window prints while a test runs.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        const QString root = tmp_.filePath("wide");
        write_file(root + "/other.bin", 1);
        for (int i = 0; i < 300; ++i) write_file(root + QStringLiteral("/wide/f%1").arg(i), 1);
        open(root);
        Ready& r = o_->ready();
        const NodeId wide = child(r.place.root, "wide");
        QVERIFY(item("list-more") == nullptr);
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item(qPrintable(QStringLiteral("row-%1").arg(wide)))));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, wide, TIMEOUT_MS);
        QQuickItem* more = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((more = item("list-more")) != nullptr, TIMEOUT_MS);
        QCOMPARE(more->property("text").toString(), QStringLiteral("\u2026 and 100 more"));
        QVERIFY(more->height() > 0);
        // Out again: the line goes with its height.
        QTest::mouseClick(w(), Qt::LeftButton, {}, centre_of(item("back")));
        QTRY_COMPARE_WITH_TIMEOUT(r.place.focus, r.place.root, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("list-more") == nullptr, TIMEOUT_MS);
    }

    void context_menu_entries_and_copy_path() {
        const QString root = fixture("menu");
        open(root);
        Ready& r = o_->ready();
        const NodeId one = child(r.place.root, "one.bin");
        const NodeId pair = child(r.place.root, "pair");
        using A = MenuAction;
        auto name = [](A a) { return QStringLiteral("menu-%1").arg(static_cast<int>(a)); };

        QCOMPARE(menu_at(segment(one)), (QStringList{name(A::RevealOther), name(A::CopyPath), "-", name(A::Trash)}));
        QVERIFY2(!item("chart-tooltip"), "an open menu hides the tooltip");
        Notifications::instance().clear();
        click_menu_entry(A::CopyPath);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), root + "/one.bin", TIMEOUT_MS);
        // Said, since nothing else shows it was done.
        QCOMPARE(Notifications::instance().notes().size(), size_t(1));
        QCOMPARE(Notifications::instance().notes().back().text, QStringLiteral("Path copied to the clipboard"));
        Notifications::instance().clear();

        QCOMPARE(menu_at(segment(pair)), (QStringList{name(A::ZoomIn), "-", name(A::RevealOther), name(A::CopyPath),
                                                      "-", name(A::Rescan), name(A::Trash)}));
        close_menu();
        QCOMPARE(menu_at(segment(r.place.root)),
                 (QStringList{name(A::RevealOther), name(A::CopyPath), "-", name(A::Rescan), name(A::Trash) + "(off)"}));
        close_menu();
        // The entries of a closed menu outlive a garbage collection: the next right click opens the menu.
        // A collected entry stays in the menu until its deferred deletion runs.
        qmlEngine(popup("storage-menu"))->collectGarbage();
        QCOMPARE(menu_at(segment(r.place.root)),
                 (QStringList{name(A::RevealOther), name(A::CopyPath), "-", name(A::Rescan), name(A::Trash) + "(off)"}));
        close_menu();
        // A right click on a list row opens the menu of that row's item.
        QCOMPARE(menu_at(centre_of(item(qPrintable(QStringLiteral("row-%1").arg(pair))))).first(), name(A::ZoomIn));
        close_menu();
    }

    void trash_through_the_dialog() {
        const QString root = fixture("trash");
        open(root);
        Ready& r = o_->ready();
        const uint64_t before = r.scan.tree->node(0).disk_bytes;
        const NodeId two = child(r.place.root, "two.bin");
        const uint64_t size = r.scan.tree->node(two).disk_bytes;

        menu_at(segment(two));
        click_menu_entry(MenuAction::Trash);
        QQuickItem* ok = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ok = item("trash-ok")) != nullptr, TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(popup("trash-dialog")->property("opened").toBool(), TIMEOUT_MS);
        QCOMPARE(popup("trash-dialog")->property("title").toString(), QStringLiteral("Move \u201ctwo.bin\u201d to the Trash?"));
        click(ok);

        QTRY_VERIFY_WITH_TIMEOUT(!r.scan.tree->is_live(two), TIMEOUT_MS);
        QVERIFY(!QFile::exists(root + "/two.bin"));
        QVERIFY(QFile::exists(data_home->filePath("Trash/files/two.bin")));
        QCOMPARE(r.scan.tree->node(0).disk_bytes, before - size);
        QTRY_VERIFY_WITH_TIMEOUT(item("note-text") != nullptr, TIMEOUT_MS);
        QCOMPARE(item("note-text")->property("text").toString(), QStringLiteral("\u201ctwo.bin\u201d is now in the Trash."));
        QTRY_VERIFY_WITH_TIMEOUT(!item(qPrintable(QStringLiteral("row-%1").arg(two))), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(item("status-summary")->property("text").toString().startsWith(
                                     QString::fromStdString(i18n::bytes(before - size))),
                                 TIMEOUT_MS);

        // A file that vanished behind the program's back.
        QVERIFY(QFile::remove(root + "/three.bin"));
        const NodeId three = child(r.place.root, "three.bin");
        wait_for_layout();
        menu_at(segment(three));
        click_menu_entry(MenuAction::Trash);
        QTRY_VERIFY_WITH_TIMEOUT((ok = item("trash-ok")) != nullptr, TIMEOUT_MS);
        click(ok);
        QTRY_VERIFY_WITH_TIMEOUT(Notifications::instance().notes().size() == 2, TIMEOUT_MS);
        // It leaves the chart as a moved file does, and the notice says why.
        QCOMPARE(Notifications::instance().notes().back().text,
                 QStringLiteral("\u201cthree.bin\u201d is no longer on the disk and was removed from the view."));
        QVERIFY(!r.scan.tree->is_live(three));
    }

    void rescan_through_the_menu() {
        const QString root = fixture("rescan");
        open(root);
        Ready& r = o_->ready();
        const NodeId pair = child(r.place.root, "pair");
        const uint64_t before = r.scan.tree->node(pair).disk_bytes;
        write_file(root + "/pair/c.dat", MiB);

        menu_at(segment(pair));
        click_menu_entry(MenuAction::Rescan);
        QTRY_VERIFY_WITH_TIMEOUT(r.scan.tree->node(pair).descendants == 3, TIMEOUT_MS);
        QVERIFY(!r.scan.subscan);
        QVERIFY(r.scan.tree->node(pair).disk_bytes >= before + MiB);
        QTRY_COMPARE_WITH_TIMEOUT(item("status-right")->property("text").toString(),
                                  QStringLiteral("Click to zoom in, right-click for the menu."), TIMEOUT_MS);
        QVERIFY(item("rescan")->isEnabled());
        QVERIFY2(Notifications::instance().notes().empty(), "no findings were there to go stale");
    }

    // The program itself, as a user starts it.
    void the_program_prints_its_profile_lines() {
        const QString root = fixture("program");
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QORV_PROFILE", "1");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(QORV_BINARY), {root});
        QVERIFY(app.waitForStarted(TIMEOUT_MS));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += app.readAllStandardError()).contains("paint: 7 arcs in "), 60000);
        app.kill();
        app.waitForFinished(TIMEOUT_MS);
    }
};

int main(int argc, char** argv) {
    data_home = new QTemporaryDir(QDir::tempPath() + "/qorv-data-XXXXXX");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_home->path()));
    QGuiApplication app(argc, argv);
    StorageWindowTest test;
    const int status = QTest::qExec(&test, argc, argv);
    delete data_home;
    return status;
}

#include "test_storage_window_xvfb.moc"
