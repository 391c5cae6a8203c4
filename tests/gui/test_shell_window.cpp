// The main window as QML draws it, on the offscreen platform: every phase loads without a single QML
// warning, the toolbar shows what the phase allows, clicks reach the root view, the theme follows the
// system appearance, and closing the window or Ctrl+Q ends the event loop.
#include <QAccessible>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <thread>

#include "core/scan.h"
#include "gui/app/shutdown.h"
#include "gui/app/i18n.h"
#include "gui/clean/dev_view.h"
#include "gui/clean/sys_view.h"
#include "gui/dupes/dupes_view.h"
#include "gui/storage/storage_view.h"
#include "gui/settings/settings.h"
#include "gui/shell/shell.h"
#include "gui/shell/appearance.h"
#include "gui/shell/theme.h"
#include "gui/shell/app_view.h"
#include "qt_warnings.h"
#include "support/quick_items.h"
#include "shell_support.h"

using namespace qorv;
using qorv::testing::find_visible;
using namespace qorv::shelltest;
using qorv::qttest::warnings;
using PK = AppView::PhaseKind;
using Scheme = SystemAppearance::Scheme;

namespace {

constexpr int SCAN_TIMEOUT_MS = 30000;

QQuickItem* item(QQuickWindow* w, const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return find_visible(w->contentItem(), QString::fromLatin1(name));
}

void click(QQuickWindow* w, QQuickItem* it) {
    QPointF centre = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The scan of root, held until `release` is set (then it scans) or the job is cancelled: a scan that
// outlasts whatever the window does meanwhile.
Job<Tree> held_scan(std::string root, std::shared_ptr<std::atomic<bool>> release) {
    return Job<Tree>::spawn("qorv-test", [root, release](ProgressSender, CancelFlag cancel) -> JobResult<Tree> {
        while (!release->load() && !cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (cancel->load()) return Err{JobError::Cancelled};
        ScanOptions options;
        options.roots = {root};
        return std::move(scan_blocking(options)).value();
    });
}

// The storage screen the window made ahead while a scan runs, if any.
QPointer<QObject> premade(QQuickWindow* w) { return w->property("premade").value<QObject*>(); }

struct Opened {
    FixedAppearance appearance;
    std::unique_ptr<Shell> shell;

    explicit Opened(Appearance pref = Appearance::System, Scheme system = Scheme::NoPreference,
                    std::optional<std::string> folder = std::nullopt)
        : appearance(system) {
        Prefs prefs;
        prefs.appearance = pref;
        shell = std::make_unique<Shell>(ShellOptions{prefs, std::move(folder), &appearance, false});
        auto error = shell->open_main_window();
        if (error) qWarning("window: %s", qPrintable(*error));
    }
    QQuickWindow* window() const { return shell->window(); }
    AppView* view() const { return shell->view(); }
};

}  // namespace

class ShellWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString small_;
    QString large_;

private Q_SLOTS:
    void initTestCase() {
        qttest::collect_warnings();
        QVERIFY(tmp_.isValid());
        small_ = make_small(tmp_.path());
        large_ = make_large(tmp_.path());
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.path() + "/absent.toml"));
    }

    void init() { warnings->clear(); }
    void cleanup() { QVERIFY2(warnings->isEmpty(), qPrintable(warnings->join('\n'))); }

    // A QML warning fails the case it comes in, one that looks at no list too: this program run again on
    // the case below alone, which only makes a warning, fails and names it.
    void a_qml_warning_fails_its_case() {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QORV_DELIBERATE_WARNING"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("deliberate_warning")});
        QVERIFY(run.waitForFinished(60000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
        QVERIFY2(run.exitCode() != 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("FAIL!  : ShellWindowTest::deliberate_warning()")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("noSuchName")), qPrintable(out));
    }
    void deliberate_warning() {
        if (!qEnvironmentVariableIsSet("QORV_DELIBERATE_WARNING")) QSKIP("run by a_qml_warning_fails_its_case");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { width: noSuchName }", QUrl(QStringLiteral("qrc:/deliberate.qml")));
        std::unique_ptr<QObject> made(component.create());
        QVERIFY(made);
        warnings->clear();  // only the message itself may fail the case
    }

    void every_phase_draws_its_screen() {
        Opened o;
        QQuickWindow* w = o.window();
        QVERIFY(w);
        QCOMPARE(w->title(), QStringLiteral("Qorvane"));
        QCOMPARE(w->size(), QSize(Shell::WIDTH, Shell::HEIGHT));
        QCOMPARE(w->minimumSize(), QSize(Shell::MIN_WIDTH, Shell::MIN_HEIGHT));
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // Before a tree exists the toolbar holds only the settings button, at its right end.
        auto toolbar_without_tree = [&] {
            QVERIFY(item(w, "settings"));
            for (const char* name : {"mode", "root-chip", "rescan"}) QVERIFY2(!item(w, name), name);
            QQuickItem* settings = item(w, "settings");
            QVERIFY(settings->mapToScene(QPointF(settings->width(), 0)).x() > w->width() - 2 * Theme::instance().rem());
        };

        QVERIFY(item(w, "start-screen"));
        QCOMPARE(item(w, "start-headline")->property("text").toString(), QStringLiteral("Where did the disk space go?"));
        QCOMPARE(item(w, "choose")->property("text").toString(), QStringLiteral("Choose folder …"));
        toolbar_without_tree();

        o.view()->start({raw(large_)});
        QVERIFY(item(w, "scanning-screen"));
        QVERIFY(item(w, "scan-progress")->property("indeterminate").toBool());
        QCOMPARE(item(w, "scan-title")->property("text").toString(), QStringLiteral("Scanning %1 …").arg(large_));
        QCOMPARE(item(w, "scan-counters")->property("text").toString(), QStringLiteral("0 entries · 0 B"));
        std::get<PhaseScanning>(o.view()->phase()).progress = ScanProgress{1, 4096, 0};
        QCOMPARE(o.view()->scan_counters(), QStringLiteral("1 entry · 4.0 KiB"));
        toolbar_without_tree();
        // The phase changes only when the event loop runs after the worker has ended: the large tree
        // keeps the worker walking past the click, so the job is still held and the button sets its flag.
        std::shared_ptr<std::atomic<bool>> cancel = std::get<PhaseScanning>(o.view()->phase()).job->cancel;
        click(w, item(w, "cancel"));
        QVERIFY(cancel->load());
        QTRY_VERIFY_WITH_TIMEOUT(o.view()->phase_kind() != PK::Scanning, SCAN_TIMEOUT_MS);

        QString missing = tmp_.path() + "/gone";
        o.view()->start({raw(missing)});
        QVERIFY(item(w, "failed-screen"));
        QCOMPARE(item(w, "failed-text")->property("text").toString(),
                 QStringLiteral("Cannot scan: cannot read %1: Not found").arg(missing));
        QVERIFY(item(w, "choose"));
        {
            // Heard, not only shown: an alert, and the reason again on the button that has the focus.
            const QString why = QStringLiteral("Cannot scan: cannot read %1: Not found").arg(missing);
            QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(item(w, "failed-alert"));
            QVERIFY(alert);
            QCOMPARE(alert->role(), QAccessible::AlertMessage);
            QCOMPARE(alert->text(QAccessible::Name), why);
            QAccessibleInterface* choose = QAccessible::queryAccessibleInterface(item(w, "choose"));
            QVERIFY(choose);
            QCOMPARE(choose->text(QAccessible::Description), why);
        }
        toolbar_without_tree();

        o.view()->start({raw(small_)});
        QTRY_COMPARE_WITH_TIMEOUT(o.view()->phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        QTRY_VERIFY(item(w, "ready-screen"));
        for (const char* name : {"mode", "mode-0", "mode-1", "mode-2", "root-chip", "rescan", "settings"})
            QVERIFY2(item(w, name), name);
        QCOMPARE(item(w, "mode-0")->property("text").toString(), QStringLiteral("Storage"));
        QCOMPARE(item(w, "mode-2")->property("text").toString(), QStringLiteral("Clean up"));
        QCOMPARE(item(w, "root-chip")->property("text").toString(), QStringLiteral("photos-2024"));
        QVERIFY(item(w, "rescan")->isEnabled());
        QTRY_VERIFY(item(w, "status-summary"));
        QVERIFY(!item(w, "status-summary")->property("text").toString().isEmpty());

        // The mode switch reaches the root view; a click on the selected segment is harmless.
        click(w, item(w, "mode-1"));
        QCOMPARE(o.view()->mode(), Mode::Dupes);
        click(w, item(w, "mode-1"));
        QCOMPARE(o.view()->mode(), Mode::Dupes);
        click(w, item(w, "mode-0"));
        QCOMPARE(o.view()->mode(), Mode::Storage);

        // The rescan button scans the same roots again: a fresh ready state follows, as soon as the
        // scan of so small a tree ends, perhaps within the click itself.
        const uint64_t first = ready_of(o.view()->phase())->id;
        click(w, item(w, "rescan"));
        QTRY_VERIFY_WITH_TIMEOUT(o.view()->phase_kind() == PK::Ready && ready_of(o.view()->phase())->id != first,
                                 SCAN_TIMEOUT_MS);
    }

    void the_screen_made_during_the_scan_is_the_one_the_tree_opens_with() {
        Opened o;
        QQuickWindow* w = o.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(w->property("drawn").toBool());
        auto hold = [&](std::shared_ptr<std::atomic<bool>> release) {
            o.view()->start({raw(small_)});
            std::get<PhaseScanning>(o.view()->phase()).job.emplace(held_scan(raw(small_), release));
        };

        auto release = std::make_shared<std::atomic<bool>>(false);
        hold(release);
        QTRY_VERIFY(premade(w));
        QPointer<QObject> made = premade(w);
        // Out of the scene while the scan runs: not drawn, not found, not read out.
        QVERIFY(item(w, "scanning-screen"));
        QVERIFY(!item(w, "storage-screen"));
        QVERIFY(!qobject_cast<QQuickItem*>(made.data())->parentItem());
        release->store(true);
        QTRY_COMPARE_WITH_TIMEOUT(o.view()->phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        QCOMPARE(item(w, "storage-screen"), qobject_cast<QQuickItem*>(made.data()));
        QVERIFY(!premade(w));
        QVERIFY(item(w, "status-summary"));

        // Another mode's screen replaces it, and the mode's own comes back made anew.
        o.view()->set_mode(Mode::Dupes);
        QTRY_VERIFY(item(w, "dupes-screen"));
        QVERIFY(!item(w, "storage-screen"));
        QTRY_VERIFY(!made);
        o.view()->set_mode(Mode::Storage);
        QTRY_VERIFY(item(w, "storage-screen"));

        // A rescan makes one again, and a cancel drops it with the scan.
        auto never = std::make_shared<std::atomic<bool>>(false);
        hold(never);
        QTRY_VERIFY(premade(w));
        made = premade(w);
        QVERIFY(!item(w, "storage-screen"));
        o.view()->cancel_scan();
        QTRY_COMPARE_WITH_TIMEOUT(o.view()->phase_kind(), PK::Start, SCAN_TIMEOUT_MS);
        QVERIFY(!premade(w));
        QTRY_VERIFY(!made);
        QVERIFY(!item(w, "storage-screen"));
    }

    void a_language_change_reaches_the_texts_but_not_the_title() {
        Opened o;
        QQuickWindow* w = o.window();
        i18n::init("de");
        o.shell->install_menus();
        QCOMPARE(item(w, "start-headline")->property("text").toString(),
                 QStringLiteral("Wo ist der Speicherplatz geblieben?"));
        QCOMPARE(w->title(), QStringLiteral("Qorvane"));
        o.view()->start({raw(large_)});
        QCOMPARE(item(w, "cancel")->property("text").toString(), QStringLiteral("Abbrechen"));
        o.view()->cancel_scan();
        i18n::init("en");
        o.shell->install_menus();
        QCOMPARE(item(w, "cancel")->property("text").toString(), QStringLiteral("Cancel"));
    }

    // Switched in the settings while a tree is shown: the toolbar's own texts follow too.
    void a_language_switch_reaches_the_toolbar() {
        Opened o(Appearance::System, Scheme::NoPreference, raw(small_));
        QQuickWindow* w = o.window();
        QTRY_COMPARE_WITH_TIMEOUT(o.view()->phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        QQuickItem* chip = item(w, "root-chip");
        QVERIFY(chip);
        auto tip = [&] { return QQmlProperty::read(chip, QStringLiteral("ToolTip.text"), qmlContext(chip)).toString(); };
        QVERIFY2(tip().endsWith(QStringLiteral("\nOpen another folder …")), qPrintable(tip()));
        settings::apply_language("de");
        QVERIFY2(tip().endsWith(QStringLiteral("\nAnderen Ordner öffnen …")), qPrintable(tip()));
        settings::apply_language("en");
        QVERIFY2(tip().endsWith(QStringLiteral("\nOpen another folder …")), qPrintable(tip()));
    }

    // Pointer moves over the chart are the storage screen's own business: its tooltip follows them,
    // while the other modes, whose data did not change, are not made again.
    void a_hover_refreshes_only_the_storage_screen() {
        Opened o(Appearance::System, Scheme::NoPreference, raw(small_));
        QQuickWindow* w = o.window();
        QTRY_COMPARE_WITH_TIMEOUT(o.view()->phase_kind(), PK::Ready, SCAN_TIMEOUT_MS);
        QQuickItem* chart = item(w, "chart-canvas");
        QVERIFY(chart);
        auto* storage = item(w, "storage-screen")->property("storage").value<StorageView*>();
        QVERIFY(storage);
        QSignalSpy tip(storage, &StorageView::tip_changed);
        const ModeView* others[] = {o.view()->mode_view<DupesView>(), o.view()->mode_view<DevView>(), o.view()->mode_view<SysView>()};
        int before[3];
        for (int i = 0; i < 3; ++i) before[i] = others[i]->refreshes();
        const int storage_before = storage->refreshes();
        const QPointF from = chart->mapToScene(QPointF(chart->width() * 0.1, chart->height() * 0.6));
        const QPointF to = chart->mapToScene(QPointF(chart->width() * 0.9, chart->height() * 0.6));
        for (int step = 0; step < 40; ++step) {
            QTest::mouseMove(w, (from + (to - from) * (step / 39.0)).toPoint());
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(tip.count() > 0, SCAN_TIMEOUT_MS);
        for (int i = 0; i < 3; ++i) QCOMPARE(others[i]->refreshes() - before[i], 0);
        QVERIFY(storage->refreshes() > storage_before);
    }

    // The window's QML reaches each controller the table of modes made as the singleton of its class,
    // and each mode's entry names one of them: a create() copied from another mode, or a controller
    // left out of the table, gives a screen the wrong controller or none.
    void qml_reaches_each_controller_by_its_class() {
        Opened o;
        QQmlEngine* engine = qmlEngine(o.window());
        QVERIFY(engine);
        const QList<ModeView*> controllers = o.view()->findChildren<ModeView*>(Qt::FindDirectChildrenOnly);
        QVERIFY(controllers.size() >= int(o.view()->modes().size()));
        for (ModeView* c : controllers) {
            const QByteArray cls = QByteArray(c->metaObject()->className()).split(':').last();
            QQmlComponent component(engine);
            component.setData("import QtQml\nimport Qorvane\nQtObject { property QtObject c: " + cls + " }", QUrl());
            std::unique_ptr<QObject> made(component.create());
            QVERIFY2(made, qPrintable(component.errorString()));
            QCOMPARE(made->property("c").value<QObject*>(), c);
        }
        for (const ModeEntry& m : o.view()->modes()) QVERIFY2(controllers.contains(m.controller), m.label_key);
    }

    // A disabled button or box draws its label in the disabled colour, in both themes; enabled, in
    // another one.
    void disabled_controls_look_disabled() {
        Opened o;
        QQuickWindow* w = o.window();
        QQmlEngine* engine = qmlEngine(w);
        QVERIFY(engine);
        Theme& t = Theme::instance();
        const bool was = t.dark();
        for (const char* control : {"PushButton", "SmallButton", "OutlineButton", "OutlinedCheckBox", "DangerButton"}) {
            QQmlComponent component(engine);
            component.setData(QByteArray("import Qorvane\n") + control + " { text: \"Label\" }", QUrl());
            std::unique_ptr<QObject> made(component.create(qmlContext(w->contentItem())));
            auto* it = qobject_cast<QQuickItem*>(made.get());
            QVERIFY2(it, qPrintable(component.errorString()));
            it->setParentItem(w->contentItem());
            auto* label = it->property("contentItem").value<QQuickItem*>();
            QVERIFY(label);
            // DangerButton's label sits inside its content, beside the spinner.
            if (!label->property("color").isValid()) label = label->findChild<QQuickItem*>(QStringLiteral("label"));
            QVERIFY2(label, control);
            for (bool dark : {false, true}) {
                t.set_dark(dark);
                const QString what = QStringLiteral("%1, %2").arg(control, dark ? "dark" : "light");
                it->setEnabled(false);
                QTRY_VERIFY2_WITH_TIMEOUT(label->property("color").value<QColor>() == t.disabled_text(),
                                          qPrintable(what + ": " + label->property("color").value<QColor>().name()), 2000);
                it->setEnabled(true);
                QVERIFY2(label->property("color").value<QColor>() != t.disabled_text(), qPrintable(what));
            }
        }
        t.set_dark(was);
    }

    void choose_opens_the_folder_chooser() {
        Opened o;
        QQuickWindow* w = o.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QObject* chooser = w->findChild<QObject*>(QStringLiteral("chooser"));
        QVERIFY(chooser);
        QCOMPARE(chooser->property("acceptLabel").toString(), QStringLiteral("Scan"));
        QCOMPARE(chooser->property("title").toString(), QStringLiteral("Choose folder …"));
        click(w, item(w, "choose"));
        QTRY_VERIFY(chooser->property("visible").toBool());
        QMetaObject::invokeMethod(chooser, "reject");
        QTRY_VERIFY(!chooser->property("visible").toBool());
        // Dismissed: nothing changes.
        QCOMPARE(o.view()->phase_kind(), PK::Start);
    }

    void text_colours_reach_the_contrast_for_reading() {
        // WCAG contrast ratio of two colours.
        auto contrast = [](QColor a, QColor b) {
            auto lum = [](QColor c) {
                auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
                return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
            };
            const double x = lum(a), y = lum(b);
            return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
        };
        Theme& t = Theme::instance();
        const bool was = t.dark();
        for (bool dark : {false, true}) {
            t.set_dark(dark);
            QVERIFY2(contrast(QColor(Qt::white), t.danger_fill()) >= 4.5, dark ? "dark" : "light");
            QVERIFY2(contrast(t.danger(), t.background()) >= 4.5, dark ? "dark" : "light");
        }
        t.set_dark(was);
    }

    void theme_follows_the_system_unless_fixed() {
        {
            Opened o(Appearance::System, Scheme::Dark);
            QVERIFY(Theme::instance().dark());
            QCOMPARE(QGuiApplication::palette().color(QPalette::Window), Theme::instance().background());
            o.appearance.set(Scheme::Light);
            QVERIFY(!Theme::instance().dark());
            o.appearance.set(Scheme::Dark);
            QVERIFY(Theme::instance().dark());
            QCOMPARE(o.window()->color(), Theme::instance().background());
            // Controls that exist already take the new palette, not only the application default.
            QColor button = QQmlProperty::read(item(o.window(), "choose"), "palette.button").value<QColor>();
            QCOMPARE(button, Theme::instance().palette().color(QPalette::Button));
        }
        {
            Opened o(Appearance::Light, Scheme::Dark);
            QVERIFY(!Theme::instance().dark());
            o.appearance.set(Scheme::Light);
            o.appearance.set(Scheme::Dark);
            QVERIFY(!Theme::instance().dark());
        }
        {
            Opened o(Appearance::Dark, Scheme::Light);
            QVERIFY(Theme::instance().dark());
            o.appearance.set(Scheme::NoPreference);
            QVERIFY(Theme::instance().dark());
        }
    }

    void embedded_icons_draw_in_the_text_colour() {
        const QStringList icons = QDir(QStringLiteral(":/icons")).entryList();
        for (const char* needed : {"hard-drive.svg", "copy.svg", "brush-cleaning.svg", "folder-open.svg",
                                   "refresh-cw.svg", "settings.svg"})
            QVERIFY2(icons.contains(QLatin1String(needed)), needed);
        for (const QString& name : icons) {
            QFile f(":/icons/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray svg = f.readAll();
            QVERIFY2(svg.contains("stroke=\"currentColor\"") && svg.contains("viewBox=\"0 0 24 24\""), qPrintable(name));
            QSvgRenderer renderer(svg);
            QVERIFY2(renderer.isValid(), qPrintable(name));
            QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter painter(&img);
            renderer.render(&painter);
            painter.end();
            int inked = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 0;
            // Drawn, and as strokes rather than a filled block.
            QVERIFY2(inked > 48 && inked < 48 * 48 / 2, qPrintable(name));
        }
    }

    // Loaded by its address once the bus reports a global menu bar: the file must still load then.
    void global_menu_loads_when_the_desktop_has_one() {
        Opened o;
        QQuickWindow* w = o.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The item of the loader whose file is the menu's; null while nothing is loaded.
        auto menu_bar = [w]() -> QObject* {
            for (QObject* c : w->findChildren<QObject*>())
                if (c->property("source").toUrl().fileName() == QLatin1String("GlobalMenu.qml"))
                    return c->property("item").value<QObject*>();
            return nullptr;
        };
        QVERIFY(!menu_bar());
        // The offscreen platform has no menus of its own, which Qt's platform menu says as it loads;
        // the desktops the menu is loaded on give it theirs.
        qttest::expect_warning(QRegularExpression(QStringLiteral("^\\s*ERROR: No native Menu implementation available")));
        QVERIFY(w->setProperty("globalMenu", true));
        QTRY_VERIFY(menu_bar());
        QVERIFY(menu_bar()->inherits("QQuickLabsPlatformMenuBar"));
    }

    void portal_values_map_to_schemes() {
        const struct {
            QVariant value;
            Scheme scheme;
        } cases[] = {
            {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), Scheme::Dark},
            {QVariant::fromValue(QDBusVariant(2u)), Scheme::Light},
            {QVariant(0u), Scheme::NoPreference},
            {QVariant(7u), Scheme::NoPreference},
            {QVariant(QStringLiteral("dark")), Scheme::NoPreference},
        };
        for (const auto& c : cases) QCOMPARE(scheme_from_portal_value(c.value), c.scheme);
    }

    void closing_the_window_or_ctrl_q_quits() {
        for (bool by_key : {false, true}) {
            Opened o(Appearance::System, Scheme::NoPreference, raw(large_));
            QQuickWindow* w = o.window();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTimer::singleShot(0, w, [w, by_key] {
                if (by_key)
                    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
                else
                    w->close();
            });
            // A window that does not quit leaves the loop through this timer instead, with 99.
            QTimer guard;
            guard.setSingleShot(true);
            connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            guard.start(20000);
            QCOMPARE(QGuiApplication::exec(), 0);
        }
    }
};

int main(int argc, char** argv) {
    // English whatever the machine's locale.
    qputenv("LANGUAGE", "en");
    QGuiApplication app(argc, argv);
    // A window closed in one case must not end the test program's own later cases.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int status;
    {
        // finish() ends the process without unwinding: the test's temporary folder goes first.
        ShellWindowTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    shutdown::finish(status, std::chrono::milliseconds(0));
}

#include "test_shell_window.moc"
