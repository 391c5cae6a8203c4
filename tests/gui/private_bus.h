// A session bus of the test's own, without service files, so that neither the desktop's portal nor one
// the bus could start decides an outcome. Start it before the QGuiApplication; it points
// DBUS_SESSION_BUS_ADDRESS at itself.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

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

}  // namespace qorv::shelltest
