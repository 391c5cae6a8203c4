// Every mode's screens in the real main window under Xvfb, reached at full size and then shown at a
// smaller one, as a user shrinks the window: the controls of each screen's header lie below the tab
// bar (or the toolbar) and above the footer, inside the window, and none covers another; a screen
// that does not fit scrolls in its list. With QORV_LAYOUT_SHOTS set to a folder, each screen checked
// is saved there as a picture to look at.
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <functional>

#include "gui/shell/appearance.h"
#include "gui/shell/shell.h"
#include "qt_warnings.h"
#include "support/window_home.h"
#include "window_driver.h"

using namespace qorv;
using namespace qorv::windowtest;

namespace {

const QSize FULL(1200, 820);

struct Screen {
    const char* name;
    std::function<void()> reach;  // from the screen before it in the table, at full size
    const char* bar;              // what the header must lie below
    QStringList header;           // the header's controls, none covering another
    const char* list;             // the scrolling list under the header
    const char* footer;           // what the header and the list end above; null: the window's bottom
};

}  // namespace

class LayoutTest : public QObject, protected ShellDriver {
    Q_OBJECT

public:
    LayoutTest() : ShellDriver("layout") {}

private:
    QString root_;

    // The first visible item whose name starts with prefix: a list's first card.
    QQuickItem* first_named(QQuickItem* under, const QString& prefix) {
        for (QQuickItem* child : under->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName().startsWith(prefix) && child->width() > 0) return child;
            if (QQuickItem* found = first_named(child, prefix)) return found;
        }
        return nullptr;
    }

    // What is wrong with the screen as laid out now; empty when nothing.
    QStringList problems(const Screen& s) {
        QStringList out;
        QQuickItem* bar = item(QString::fromLatin1(s.bar));
        if (!bar) return {QStringLiteral("no %1").arg(s.bar)};
        const qreal top = scene_rect(bar).bottom();
        qreal bottom = w()->height();
        if (s.footer) {
            QQuickItem* footer = item(QString::fromLatin1(s.footer));
            if (!footer) return {QStringLiteral("no %1").arg(s.footer)};
            bottom = scene_rect(footer).top();
        }
        auto rect = [](const QRectF& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QList<QPair<QString, QRectF>> placed;
        for (const QString& name : s.header) {
            QQuickItem* it = item(name);
            if (!it) {
                out << QStringLiteral("no %1").arg(name);
                continue;
            }
            const QRectF r = scene_rect(it);
            if (r.top() < top - 0.5 || r.bottom() > bottom + 0.5)
                out << QStringLiteral("%1 at %2 is not between %3 and %4").arg(name, rect(r)).arg(top).arg(bottom);
            if (r.left() < -0.5 || r.right() > w()->width() + 0.5)
                out << QStringLiteral("%1 at %2 leaves the window").arg(name, rect(r));
            for (const auto& [other, o] : placed)
                if (r.intersected(o).width() > 0.5 && r.intersected(o).height() > 0.5)
                    out << QStringLiteral("%1 at %2 covers %3 at %4").arg(name, rect(r), other, rect(o));
            placed.append({name, r});
        }
        if (s.list) {
            QQuickItem* list = item(QString::fromLatin1(s.list));
            if (!list) return out << QStringLiteral("no %1").arg(s.list);
            const QRectF r = scene_rect(list);
            if (r.top() < top - 0.5 || r.bottom() > bottom + 0.5)
                out << QStringLiteral("%1 at %2 is not between %3 and %4").arg(s.list, rect(r)).arg(top).arg(bottom);
            // Taller than its room, it scrolls; then its content is taller than the list itself.
            const qreal content = list->property("contentHeight").toReal();
            if (list->property("interactive").isValid() && !list->property("interactive").toBool() && content > r.height())
                out << QStringLiteral("%1 does not scroll").arg(s.list);
        }
        return out;
    }

    void shot(const QString& name) {
        const QString dir = qEnvironmentVariable("QORV_LAYOUT_SHOTS");
        if (dir.isEmpty()) return;
        QTest::qWait(300);  // the notes fade in, the chart paints
        w()->grabWindow().save(dir + "/" + name + ".png");
    }

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.set_up({"[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.5\n"}));
        root_ = tmp_.filePath("scan");
        // A similar pair, identical folders and duplicate files in folders that differ otherwise: every
        // card kind, in lists long enough to scroll at the smallest size.
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 6; ++i) write_varied(QStringLiteral("%1/%2/same%3.bin").arg(root_, side).arg(i), 60000, char('a' + i));
        write_varied(root_ + "/left/extra.bin", 30000, 'p');
        write_varied(root_ + "/right/other.bin", 50000, 's');
        for (int i = 0; i < 6; ++i) {
            write_varied(QStringLiteral("%1/copy%2/a/d.bin").arg(root_).arg(i), 70000 + 1000 * i, char('k' + i));
            write_varied(QStringLiteral("%1/copy%2/b/d.bin").arg(root_).arg(i), 70000 + 1000 * i, char('k' + i));
        }
        for (int i = 0; i < 8; ++i) {
            write_varied(QStringLiteral("%1/photos/p%2.jpg").arg(root_).arg(i), 50000 + 1000 * i, char('A' + i));
            write_varied(QStringLiteral("%1/backup/p%2.jpg").arg(root_).arg(i), 50000 + 1000 * i, char('A' + i));
            write_varied(QStringLiteral("%1/backup/own%2.txt").arg(root_).arg(i), 9000 + i, char('a' + i));
        }
        write_varied(root_ + "/proj/node_modules/x/index.js", 300000, 'n');
        write_varied(root_ + "/proj/package.json", 100, 'j');
        const QString home = tmp_.home();
        write_file(home + "/.cache/app-a/blob", 3 * MiB, 'a');
        write_file(home + "/.local/share/Trash/files/old.txt", 4096, 'o');
    }

    void init() { qttest::warnings->clear(); }

    void headers_lie_below_their_bars_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("smallest") << QSize(760, 480) << QStringLiteral("en") << false;
        QTest::newRow("smallest, German, dark") << QSize(760, 480) << QStringLiteral("de") << true;
        QTest::newRow("wide and low") << QSize(1200, 560) << QStringLiteral("en") << false;
        QTest::newRow("full, German") << FULL << QStringLiteral("de") << false;
    }

    void headers_lie_below_their_bars() {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        QFETCH(bool, dark);
        Prefs prefs;
        prefs.language = language.toStdString();
        prefs.developer = true;
        prefs.appearance = dark ? Appearance::Dark : Appearance::Light;
        QVERIFY(open_scanned(root_, prefs));
        use_fake_tmp(view()->mode_view<SysView>(), tmp_.filePath("tmp"));
        w()->resize(FULL);

        const Screen screens[] = {
            {"storage", [] {}, "toolbar", {"chart-bar", "chart", "list-header"}, "list", "status-line"},
            {"dupes-idle", [&] { click("mode-1"); }, "toolbar", {"dupes-start"}, nullptr, nullptr},
            {"dupes-folders",
             [&] {
                 click("dupes-start");
                 QVERIFY(wait_item("folders-summary"));
             },
             "tab", {"folders-summary", "similarity-label", "similarity", "show-software", "unlock-embedded"}, "folders-list",
             "dupes-footer"},
            {"dupes-files",
             [&] {
                 click("tab-1");
                 // The copies inside folder findings too: a list that scrolls.
                 click("hide-nested");
                 QVERIFY(wait_item("keep-0"));
             },
             "tab", {"dupes-summary", "min-size", "hide-nested", "show-software", "unlock-embedded"}, "dupes-list",
             "dupes-footer"},
            {"dupes-compare",
             [&] {
                 click("tab-0");
                 click("cmp-p-0");
                 QVERIFY(wait_item("diff-same"));
             },
             "tab", {"compare-back", "compare-badge"}, "diff", nullptr},
            {"clean-system",
             [&] {
                 click("mode-2");
                 QVERIFY(wait_item("sys-summary"));
             },
             "clean-tab", {"sys-summary", "sys-again"}, "sys-list", "sys-footer"},
            {"clean-development",
             [&] {
                 click("clean-tab-1");  // the tab searches as it comes into view
                 QVERIFY(wait_item("clean-summary"));
             },
             "clean-tab", {"clean-summary", "clean-again", "clean-age", "clean-group", "clean-unsafe", "clean-global"},
             "clean-list", "clean-footer"},
        };
        for (const Screen& s : screens) {
            w()->resize(FULL);
            s.reach();
            if (QTest::currentTestFailed()) return;
            w()->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(w()->size(), size, TIMEOUT_MS);
            QTRY_VERIFY2_WITH_TIMEOUT(problems(s).isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(s.name, problems(s).join("; "))),
                                      TIMEOUT_MS);
            shot(QStringLiteral("%1-%2").arg(QString::fromLatin1(QTest::currentDataTag()), s.name));
        }
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join("\n")));
        shell_.reset();
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    LayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_layout_xvfb.moc"
