// The desktop's light or dark scheme through a stand-in portal on a private session bus: the first frame
// is drawn with the scheme remembered from the last start, before the portal is even asked; its late
// answer then switches the window and is remembered for the next start.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "gui/app/prefs.h"
#include "gui/app/shutdown.h"
#include "gui/shell/shell.h"
#include "gui/shell/theme.h"
#include "private_bus.h"
#include "qt_warnings.h"
#include "shell_support.h"

using namespace qorv;
using namespace qorv::shelltest;

namespace {

// main() fills this in before QTest runs, because serve() can connect only once the private bus
// has an address.
QString bus_address;

// Long enough that a window waiting for the answer would show; nothing waits for it.
constexpr int ANSWER_DELAY_MS = 1500;

// The portal's Settings interface as far as the appearance uses it: Read, answered late.
class FakeSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Copied into the reply when Read is called, not when the answer goes out, so it has to be set
    // before the portal is served. In the cases below 1 gives dark, while 2 and 0 give light.
    uint scheme = 0;
    int calls = 0;
    // Turns true just as the reply is sent. A count of one call with this still false means the
    // question is pending.
    bool answered = false;

    explicit FakeSettings(QDBusConnection bus) : bus_(std::move(bus)) {}

public Q_SLOTS:
    // The reply is built at once but sent from a timer, so the event loop of the test keeps
    // drawing frames in the meantime. Any other namespace or key gets an error reply, equally
    // late.
    QDBusVariant Read(const QString& name_space, const QString& key, const QDBusMessage& msg) {
        ++calls;
        // Tells Qt not to send the return value; without it the empty variant returned below would
        // go out as an immediate answer.
        msg.setDelayedReply(true);
        // Read wraps its value twice: a variant that holds a variant that holds the uint.
        QDBusMessage reply = name_space == "org.freedesktop.appearance" && key == "color-scheme"
                                 ? msg.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))))
                                 : msg.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), key);
        // With this object as the context, destroying the fake drops an answer that is still due.
        // The reply is captured by value because it outlives the call.
        QTimer::singleShot(ANSWER_DELAY_MS, this, [this, reply] {
            answered = true;
            bus_.send(reply);
        });
        return {};
    }

private:
    QDBusConnection bus_;
};

// A file that can't be opened reads as empty, so it counts as not containing the dark setting.
QByteArray slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class ShellAppearancePortalTest : public QObject {
    Q_OBJECT

    PortalStandIn portal_;
    // Null while no portal is served; the test uses that to tell the two situations apart.
    std::unique_ptr<FakeSettings> fake_;

    void serve(uint scheme) {
        QDBusConnection* bus = portal_.connect(bus_address);
        QVERIFY(bus);
        fake_ = std::make_unique<FakeSettings>(*bus);
        fake_->scheme = scheme;
        QVERIFY(portal_.serve(fake_.get(), QDBusConnection::ExportAllSlots));
    }

private Q_SLOTS:
    void initTestCase() { qttest::collect_warnings(); }
    void init() { qttest::warnings->clear(); }
    // QtTest runs this after the test function, and the loop below also calls it after each case.
    // The portal stops first because it was handed a raw pointer to the fake.
    void cleanup() {
        portal_.stop();
        fake_.reset();
        QVERIFY2(qttest::warnings->isEmpty(), qPrintable(qttest::warnings->join('\n')));
    }

    void first_frame_has_the_remembered_scheme_and_the_answer_follows() {
        const struct {
            const char* what;
            bool remembered_dark;
            std::optional<uint> portal;  // none: no portal on the bus
            bool desktop_dark;
        } cases[] = {
            {"remembered dark, the desktop now light", true, 2u, false},
            {"remembered light, the desktop now dark", false, 1u, true},
            {"remembered dark, the desktop without a preference", true, 0u, false},
            {"remembered dark, no portal any more", true, std::nullopt, false},
        };
        for (const auto& c : cases) {
            QTemporaryDir tmp(QDir::tempPath() + "/qorv-appearance-XXXXXX");
            QVERIFY(use_config(tmp.path(), ""));
            const QString gui_toml = tmp.path() + "/gui.toml";
            Prefs remembered;
            remembered.desktop_dark = c.remembered_dark;
            QVERIFY(!remembered.save());
            if (c.portal) serve(*c.portal);
            // The theme is shared by the whole process and keeps its value between cases. Starting
            // from the opposite scheme means a right first frame can't be a leftover.
            Theme::instance().set_dark(!c.remembered_dark);

            {
                // The inner block destroys the shell before the file is read again and before the
                // portal goes away.
                Shell shell(ShellOptions{Prefs::load(), std::nullopt, nullptr, false});
                QVERIFY(!shell.open_main_window());
                QQuickWindow* w = shell.window();
                bool framed = false, dark_at_frame = false;
                // Starts at -1 so that a value never recorded can't pass for zero calls.
                int asked_at_frame = -1;
                // A direct connection runs the lambda during the swap itself. A queued one would
                // record the theme and the call count later, when both may have moved on.
                connect(w, &QQuickWindow::frameSwapped, this, [&] {
                    if (framed) return;
                    framed = true;
                    dark_at_frame = Theme::instance().dark();
                    asked_at_frame = fake_ ? fake_->calls : 0;
                }, Qt::DirectConnection);
                QTRY_VERIFY_WITH_TIMEOUT(framed, 10000);
                QVERIFY2(dark_at_frame == c.remembered_dark, c.what);
                // Not asked before the frame, so not waited for either.
                QVERIFY2(asked_at_frame == 0, c.what);
                // Shows that the portal is asked after all, and that its answer is still on the
                // way at this point.
                if (fake_) {
                    QTRY_VERIFY_WITH_TIMEOUT(fake_->calls == 1, 10000);
                    QVERIFY2(!fake_->answered, c.what);
                }
                // In the first case the theme is dark at the first frame, then Read answers 2 and
                // it turns light. With no portal, a remembered dark turns light as well.
                QTRY_VERIFY2_WITH_TIMEOUT(Theme::instance().dark() == c.desktop_dark, c.what, 10000);
                QTRY_VERIFY2_WITH_TIMEOUT(Prefs::load().desktop_dark == c.desktop_dark, c.what, 10000);
            }
            QCOMPARE(slurp(gui_toml).contains("desktop_dark = true"), c.desktop_dark);
            // All cases run inside one test function, so the portal of this one must go before the
            // next; the last case needs a bus without any.
            cleanup();
        }
    }
};

int main(int argc, char** argv) {
    qputenv("LANGUAGE", "en");
    PrivateBus bus;
    bus_address = bus.address();
    int status;
    {
        // The block destroys the test and the application while the bus is still running, since
        // nothing after finish() would do it.
        QGuiApplication app(argc, argv);
        // Each case opens and destroys its own window, and the end of one must not quit the
        // application for the next.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        ShellAppearancePortalTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // finish() ends the process without unwinding.
    bus.stop();
    shutdown::finish(status, std::chrono::milliseconds(0));
}

#include "test_shell_appearance_portal.moc"
