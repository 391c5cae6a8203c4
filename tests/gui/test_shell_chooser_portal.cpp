// The desktop's folder chooser through the portal, against a stand-in portal on a private session bus:
// what the chooser is asked for, that a folder it answers is scanned, that a dismissal does nothing,
// and that without a portal that picks folders the window's own dialog opens instead.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "gui/app/shutdown.h"
#include "gui/shell/app_view.h"
#include "gui/shell/folder_chooser.h"
#include "private_bus.h"
#include "shell_support.h"

using namespace qorv;
using namespace qorv::shelltest;
using PK = AppView::PhaseKind;

namespace {

QString bus_address;

// The portal's FileChooser as far as the chooser uses it: the version property and OpenFile, which
// answers on the request object named by the handle token.
class FakeChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
public:
    // The version the fake reports. The tests use 4 for a portal that picks folders and 2 for one
    // that picks only files.
    uint version_ = 4;
    // Sent as the first argument of the Response signal: 0 for a choice, 1 for a dismissal, 2 for
    // a failure. It is read when the signal is built, after OpenFile has returned.
    uint response = 0;
    QStringList uris;
    QString parent_window, title;
    QVariantMap options;
    // Goes up as soon as OpenFile is entered, so it also shows when the portal was passed over.
    int calls = 0;

    explicit FakeChooser(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint version() const { return version_; }

public Q_SLOTS:
    // Records what was asked and returns the path of the request. The choice itself follows as a
    // signal on that path, which is how the portal answers without blocking the caller.
    QDBusObjectPath OpenFile(const QString& parent, const QString& title_text, const QVariantMap& opts,
                             const QDBusMessage& msg) {
        ++calls;
        parent_window = parent;
        title = title_text;
        options = opts;
        // The path must match the one a caller can work out beforehand from its own bus name and
        // token. A caller :1.42 with the token t7 gets a path ending in request/1_42/t7.
        QString sender = msg.service().mid(1).replace('.', '_');
        QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                           .arg(sender, opts.value(QStringLiteral("handle_token")).toString());
        // Deferred to the event loop so that the signal leaves after the method has returned its
        // path. Destroying the fake cancels it.
        QTimer::singleShot(0, this, [this, path] {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            // Only a choice carries folders; a dismissal or failure sends an empty map.
            if (response == 0) results.insert(QStringLiteral("uris"), uris);
            signal << response << results;
            bus_.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
};

}  // namespace

class ShellChooserPortalTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_{QDir::tempPath() + "/qorv-portal-XXXXXX"};
    PortalStandIn portal_;
    std::unique_ptr<FakeChooser> fake_;

    // The version is set before the object is served, so a caller can't read the default instead.
    void serve(uint version) {
        QDBusConnection* bus = portal_.connect(bus_address);
        QVERIFY(bus);
        fake_ = std::make_unique<FakeChooser>(*bus);
        fake_->version_ = version;
        // Properties are exported besides the slots because the version is read as a D-Bus
        // property.
        QVERIFY(portal_.serve(fake_.get(), QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }

private Q_SLOTS:
    // Runs after each test and each data row, so the next one starts without a portal. The portal
    // stops before the object it serves is destroyed.
    void cleanup() {
        portal_.stop();
        fake_.reset();
    }

    void the_folder_the_portal_answers_is_scanned() {
        QString chosen = tmp_.path() + "/photos";
        write_file(chosen + "/a.jpg", 2000);
        serve(4);
        fake_->uris = {QUrl::fromLocalFile(chosen).toString()};
        AppView view(std::nullopt);
        ChooserHost host(&view, raw(tmp_.path()), true);
        // The spy is in place before the request, so a dialog opened at any point is counted.
        QSignalSpy dialog(&host, &ChooserHost::dialog_requested);
        host.request(nullptr);
        // Covers the whole way: the D-Bus calls, the signal and the scan of the folder.
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, 30000);
        // The URI must come back as the plain local path, and as the only root.
        QCOMPARE(ready_of(view.phase())->scan.roots, std::vector<std::string>{raw(chosen)});
        QCOMPARE(dialog.count(), 0);
        // One folder, with our label on the accept button and the home to start in.
        QCOMPARE(fake_->calls, 1);
        QCOMPARE(fake_->options.value("directory").toBool(), true);
        QCOMPARE(fake_->options.value("multiple").toBool(), false);
        QCOMPARE(fake_->options.value("accept_label").toString(), QStringLiteral("Scan"));
        // The portal takes this folder as bytes with a closing zero, not as a string, so the
        // expected value is one byte longer than the path.
        QCOMPARE(fake_->options.value("current_folder").toByteArray(), QFile::encodeName(tmp_.path()) + '\0');
        QCOMPARE(fake_->title, QStringLiteral("Choose folder …"));
    }

    void a_dismissed_or_failed_portal_changes_nothing_data() {
        QTest::addColumn<uint>("response");
        QTest::newRow("dismissed") << 1u;
        QTest::newRow("failed") << 2u;
    }
    void a_dismissed_or_failed_portal_changes_nothing() {
        QFETCH(uint, response);
        serve(4);
        fake_->response = response;
        AppView view(std::nullopt);
        ChooserHost host(&view, raw(tmp_.path()), true);
        QSignalSpy dialog(&host, &ChooserHost::dialog_requested);
        host.request(nullptr);
        QTRY_COMPARE(fake_->calls, 1);
        // That nothing happens can't be polled for. Once the call has been counted, this leaves
        // time for the Response signal to arrive and take effect.
        QTest::qWait(200);
        QCOMPARE(view.phase_kind(), PK::Start);
        QCOMPARE(dialog.count(), 0);
    }

    void without_a_portal_for_folders_the_dialog_opens_data() {
        QTest::addColumn<int>("version");  // -1: no portal on the bus
        QTest::newRow("no portal") << -1;
        QTest::newRow("files only") << 2;
    }
    void without_a_portal_for_folders_the_dialog_opens() {
        QFETCH(int, version);
        // With -1 nothing is served and fake_ stays null, which the check of the calls below
        // allows for.
        if (version >= 0) serve(uint(version));
        AppView view(std::nullopt);
        ChooserHost host(&view, raw(tmp_.path()), true);
        QSignalSpy dialog(&host, &ChooserHost::dialog_requested);
        host.request(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.count(), 1, 10000);
        // A portal with too low a version must be recognised by its version alone, without
        // OpenFile being tried.
        if (fake_) QCOMPARE(fake_->calls, 0);
        // The dialog starts in the same home folder that the portal would have been given.
        QCOMPARE(host.folder(), tmp_.path());
    }

    void portal_answers_keep_only_local_folders() {
        QCOMPARE(local_paths_of({"file:///home/ann/My%20Photos", "https://example.org/x", "file:///", "not a uri"}),
                 (QStringList{"/home/ann/My Photos", "/"}));
    }
};

int main(int argc, char** argv) {
    // The tests compare the English texts of the title and the accept button.
    qputenv("LANGUAGE", "en");
    qputenv("QORV_CONFIG", "");
    PrivateBus bus;
    bus_address = bus.address();
    int status;
    {
        // The application and the test object must be gone before the bus stops, and finish()
        // would not destroy them.
        QGuiApplication app(argc, argv);
        ShellChooserPortalTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // finish() ends the process without unwinding.
    bus.stop();
    shutdown::finish(status, std::chrono::milliseconds(0));
}

#include "test_shell_chooser_portal.moc"
