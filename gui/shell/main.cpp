// Qorvane: preferences and language, then the application, its main window and the event loop.
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gui/app/shutdown.h"
#include "gui/shell/shell.h"
#include "gui/app/i18n.h"
#include "gui/app/prefs.h"

Q_IMPORT_QML_PLUGIN(QorvanePlugin)

int main(int argc, char** argv) {
    qorv::Prefs prefs = qorv::Prefs::load(&std::cerr);
    qorv::i18n::init(prefs.language ? std::optional<std::string_view>(*prefs.language) : std::nullopt);
    // A lone folder is scanned from here, while Qt sets itself up and loads the window. Anything else
    // waits for Qt to take its own options (all begin with "-") out of argv.
    std::optional<qorv::Launch> launch;
    if (argc == 2 && argv[1][0] != '-') launch = qorv::Launch::at_start(std::string(argv[1]));

    QGuiApplication app(argc, argv);
    qorv::choose_scene_graph();
    QGuiApplication::setApplicationName(QStringLiteral("qorvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Qorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.qorvane.Qorvane"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/hard-drive.svg")));

    // The first argument after the program's name, as raw bytes; Qt has taken its own options out
    // of argv by now. Further arguments are ignored.
    std::optional<std::string> folder;
    if (argc > 1) folder = std::string(argv[1]);

    qorv::Shell shell(qorv::ShellOptions{std::move(prefs), std::move(folder), nullptr, true, std::move(launch)});
    if (auto error = shell.open_main_window()) {
        std::fprintf(stderr, "failed to open window: %s\n", error->toLocal8Bit().constData());
        qorv::shutdown::finish(1, std::chrono::milliseconds(0));
    }
    // Workers may still run; end without tearing down what they could touch.
    qorv::shutdown::finish(QGuiApplication::exec());
}
