// A session bus of the test's own, without service files, so that neither the desktop's portal nor one
// the bus could start decides an outcome. Start it before the QGuiApplication; it points
// DBUS_SESSION_BUS_ADDRESS at itself.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>

namespace qorv::shelltest {

class PrivateBus {
public:
    PrivateBus() {
        QFile config(dir_.path() + "/bus.conf");
        if (!config.open(QIODevice::WriteOnly)) qFatal("cannot write the bus configuration");
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(dir_.path())
                         .toUtf8());
        config.close();
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) qFatal("no dbus-daemon");
        address_ = QString::fromLatin1(daemon_.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLatin1());
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // Call before the process ends without unwinding.
    void stop() {
        daemon_.kill();
        daemon_.waitForFinished();
        dir_.remove();
    }
    ~PrivateBus() { stop(); }

    const QString& address() const { return address_; }

private:
    QTemporaryDir dir_{QDir::tempPath() + "/qorv-bus-XXXXXX"};
    QProcess daemon_;
    QString address_;
};

// A stand-in for the desktop portal: its own connection to the private bus, on which an object of the
// test answers at the portal's name and path until stop().
class PortalStandIn {
public:
    PortalStandIn() = default;
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;
    ~PortalStandIn() { stop(); }

    // The stand-in's connection, opened on the first call; null when the bus refuses it.
    QDBusConnection* connect(const QString& address) {
        if (!bus_) bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, NAME));
        return bus_->isConnected() ? bus_.get() : nullptr;
    }
    // Answers as the portal through object; false when the bus refuses the path or the name.
    bool serve(QObject* object, QDBusConnection::RegisterOptions options) {
        return bus_ && bus_->registerObject(PATH, object, options) && bus_->registerService(SERVICE);
    }
    void stop() {
        if (!bus_) return;
        bus_->unregisterService(SERVICE);
        bus_->unregisterObject(PATH);
        QDBusConnection::disconnectFromBus(NAME);
        bus_.reset();
    }

private:
    inline static const QString NAME = QStringLiteral("portal");
    inline static const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
    inline static const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");
    std::unique_ptr<QDBusConnection> bus_;
};

}  // namespace qorv::shelltest
