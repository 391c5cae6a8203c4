// What the window tests under Xvfb do to the real main window: find a visible item by its object
// name, wait for one, click it, read its text and place, list the notifications.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>
#include <functional>
#include <memory>

#include "gui/clean/sys_view.h"
#include "gui/shell/app_view.h"
#include "gui/shell/notifications.h"
#include "gui/shell/shell.h"
#include "storage_support.h"
#include "support/quick_items.h"
#include "support/window_home.h"

namespace qorv::windowtest {

// Long: a loaded CI machine may take seconds for a scan the window test starts.
inline constexpr int TIMEOUT_MS = 30000;
inline constexpr qint64 MiB = 1 << 20;

inline void write_file(const QString& path, qint64 bytes, char fill) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(QByteArray(bytes, fill));
}

// Like write_file, with a byte in every 97 varied: files of one fill but different lengths then differ
// in their first bytes too, and no two folders built of them look alike by accident.
inline void write_varied(const QString& path, qint64 bytes, char fill) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    QByteArray data(bytes, fill);
    for (qint64 i = 0; i < bytes; i += 97) data[i] = char(i / 97);
    f.write(data);
}

// The system cleaner measures and cleans `tmp` instead of the real /tmp.
inline void use_fake_tmp(SysView* sys, const QString& tmp) {
    const std::string fake_tmp = QFile::encodeName(tmp).toStdString();
    sys->set_options_source([fake_tmp](const Config& c) -> std::optional<SysOptions> {
        auto paths = SysPaths::detect();
        if (!paths) return std::nullopt;
        paths->tmp = fake_tmp;
        return SysOptions::make(*paths, c.temp_days, c.installer_days, c.system_disabled);
    });
}

class WindowDriver {
protected:
    virtual ~WindowDriver() = default;
    virtual QQuickWindow* w() = 0;

    // Opens the main window on `root` (English unless the preferences say otherwise) and waits until
    // its scan is ready; `opened` runs right after the window opened. False, with a warning, when the
    // window does not open or the scan does not end in time.
    [[nodiscard]] static bool open_scanned(std::unique_ptr<Shell>& shell, const QString& root, SystemAppearance* appearance,
                                           Prefs prefs = {}, const std::function<void()>& opened = {}) {
        if (!prefs.language) prefs.language = "en";
        shell = std::make_unique<Shell>(ShellOptions{prefs, QFile::encodeName(root).toStdString(), appearance});
        if (auto error = shell->open_main_window()) {
            qWarning("window: %s", qPrintable(*error));
            return false;
        }
        if (opened) opened();
        if (!QTest::qWaitForWindowExposed(shell->window())) return false;
        if (QTest::qWaitFor([&] { return shell->view()->phase_kind() == AppView::PhaseKind::Ready; }, TIMEOUT_MS))
            return true;
        qWarning("the scan of %s did not end", qPrintable(root));
        return false;
    }

    QQuickItem* item(const QString& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qorv::testing::find_visible(w()->contentItem(), name);
    }
    QQuickItem* wait_item(const QString& name) {
        QQuickItem* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = item(name)) != nullptr; }, TIMEOUT_MS))
            qWarning("no %s", qPrintable(name));
        return found;
    }
    void click(const QString& name) {
        QQuickItem* it = wait_item(name);
        QVERIFY2(it, qPrintable(name));
        QTest::mouseClick(w(), Qt::LeftButton, {}, storagetest::centre_of(it));
    }
    // The list view's delegate at `index`, when it is made.
    static QQuickItem* row_at(QQuickItem* list, int index) {
        if (!list) return nullptr;
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }
    // The index of the list's row that holds `it`; -1 outside the list and in its header and footer.
    static int row_index(QQuickItem* list, const QQuickItem* it) {
        const QQuickItem* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
        for (; it && content; it = it->parentItem())
            if (it->parentItem() == content) {
                const bool row = it != list->property("headerItem").value<QQuickItem*>() &&
                                 it != list->property("footerItem").value<QQuickItem*>();
                return row ? it->property("index").toInt() : -1;
            }
        return -1;
    }
    // The rows of the list `list_name` are one Tab stop, the focused control in them: Tab goes once
    // round the window meeting no other control of the rows, the stop after it is `after`, and
    // Shift+Tab from there comes back.
    void check_one_tab_stop(const QString& list_name, const QString& after) {
        QQuickItem* list = item(list_name);
        QVERIFY(list);
        // (by name: a row that changes, as a tick changes it, may be made again)
        const auto focused = [&] { return w()->activeFocusItem() ? w()->activeFocusItem()->objectName() : QString(); };
        // Keys as a user presses them, with the window's event loop running between them.
        const auto press = [&](Qt::KeyboardModifiers mods) {
            QTest::keyClick(w(), Qt::Key_Tab, mods);
            QTest::qWait(20);
        };
        // (on a row on show: one that went may hold it until the view lets go of it)
        QTRY_VERIFY2_WITH_TIMEOUT(w()->activeFocusItem() && w()->activeFocusItem()->isVisible() &&
                                      row_index(list, w()->activeFocusItem()) >= 0,
                                  qPrintable("the focus is not in a row: " + focused()), TIMEOUT_MS);
        const QString start = focused();
        QStringList round, in_rows;
        for (int n = 0; n < 300; ++n) {
            press({});
            if (focused() == start) break;
            round << focused();
            if (row_index(list, w()->activeFocusItem()) >= 0) in_rows << focused();
        }
        QVERIFY2(focused() == start, qPrintable("not round to the start: " + round.join(' ')));
        QVERIFY2(!round.isEmpty() && round.first() == after, qPrintable(round.join(' ')));
        QVERIFY2(in_rows.isEmpty(), qPrintable("more stops in the rows: " + in_rows.join(' ')));
        press({});
        press(Qt::ShiftModifier);
        QCOMPARE(focused(), start);
    }
    static QRectF scene_rect(QQuickItem* it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    QString text_of(const QString& name) {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QString();
    }
    // "kind text" per shown notification, oldest first.
    static QStringList notes() {
        QStringList out;
        for (const auto& n : Notifications::instance().notes()) out << QString::number(int(n.kind)) + " " + n.text;
        return out;
    }
};

// The driver of a Shell's main window, which the test opens into shell_ (see open_scanned), in a
// temporary home that outlives it.
class ShellDriver : protected WindowDriver {
protected:
    explicit ShellDriver(const char* home, SystemAppearance::Scheme scheme = SystemAppearance::Scheme::NoPreference)
        : tmp_(home), appearance_(scheme) {}

    QQuickWindow* w() override { return shell_->window(); }
    AppView* view() { return shell_->view(); }
    [[nodiscard]] bool open_scanned(const QString& root, Prefs prefs = {}, const std::function<void()>& opened = {}) {
        return WindowDriver::open_scanned(shell_, root, &appearance_, std::move(prefs), opened);
    }

    qorv::testing::WindowHome tmp_;
    FixedAppearance appearance_;
    std::unique_ptr<Shell> shell_;
};

}  // namespace qorv::windowtest
