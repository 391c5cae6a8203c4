// Qorvane: preferences and language, then the application, its main window and the event loop.
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gui/app/shutdown.h"
#include "gui/shell/shell.h"
#include "gui/app/i18n.h"
#include "gui/app/prefs.h"
#include "gui/app/scene_graph.h"

Q_IMPORT_QML_PLUGIN(QorvanePlugin)

namespace {

// Before the first window: OpenGL on a GPU, the software renderer where OpenGL would run on the
// processor, the user's Qt variables untouched.
void choose_scene_graph() {
    using qorv::scene_graph::Choice;
    const Choice choice = qorv::scene_graph::choose([](const char* name) { return std::getenv(name); },
                                                    qorv::scene_graph::render_node_present());
    if (choice == Choice::Software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice == Choice::OpenGL) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

}  // namespace

int main(int argc, char** argv) {
    qorv::Prefs prefs = qorv::Prefs::load(&std::cerr);
    qorv::i18n::init(prefs.language ? std::optional<std::string_view>(*prefs.language) : std::nullopt);
    // A lone folder is scanned from here, while Qt sets itself up and loads the window. Anything else
    // waits for Qt to take its own options (all begin with "-") out of argv.
    std::optional<qorv::Launch> launch;
    if (argc == 2 && argv[1][0] != '-') launch = qorv::Launch::at_start(std::string(argv[1]));

    QGuiApplication app(argc, argv);
    choose_scene_graph();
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
