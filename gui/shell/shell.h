// The application shell: what lives as long as the process besides the root view. The Quit and
// OpenSettings actions with their keys, the application menu, quitting when a window closes,
// the theme following the appearance preference, and the main window with its root view.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <string>

#include "gui/shell/app_view.h"
#include "gui/app/prefs.h"

class QQmlApplicationEngine;
class QShortcut;

namespace qorv {

class ChooserHost;
class KeyTranslator;
class SystemAppearance;

// The preferences in force, application-wide: published by the shell, replaced by the settings
// dialog. Absent means the defaults.
namespace prefs_global {
const Prefs* get();
void set(Prefs prefs);
}  // namespace prefs_global

// Before the first window: OpenGL on a GPU, the software renderer where OpenGL would run on the
// processor, the user's Qt variables untouched.
void choose_scene_graph();

struct ShellOptions {
    Prefs prefs;
    std::optional<std::string> folder;  // raw bytes, exactly as typed
    // The desktop's light or dark appearance; null: the desktop portal, asked after the first frame.
    SystemAppearance* appearance = nullptr;
    // The desktop's folder chooser through the portal where the session bus has one; off: always
    // the window's own.
    bool chooser_portal = true;
    // Begun before the application object; the window takes it over instead of starting on `folder`.
    std::optional<Launch> launch = std::nullopt;
};

class Shell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell is created by main().")
    Q_PROPERTY(qorv::ChooserHost* chooser READ chooser CONSTANT)
    Q_MOC_INCLUDE("gui/shell/folder_chooser.h")
public:
    static constexpr int WIDTH = 1200;
    static constexpr int HEIGHT = 820;
    static constexpr int MIN_WIDTH = 760;
    static constexpr int MIN_HEIGHT = 480;
    static constexpr int MIN_REM = 14;

    // The launch steps before the window: style, language, published preferences, translator.
    explicit Shell(ShellOptions options, QObject* parent = nullptr);
    ~Shell() override;

    // Applies the appearance, creates the root view (which may start scanning the folder), loads the
    // frame, binds the keys and shows the window centred and in front. The error text on failure.
    std::optional<QString> open_main_window();

    QQuickWindow* window() const { return window_; }
    AppView* view() const { return view_; }
    QQmlApplicationEngine* engine() const { return engine_.get(); }

    ChooserHost* chooser() const { return chooser_; }

    // Rebuilds the texts of the application menu in the current language.
    void install_menus();

    // The action handlers: quit the application; open the settings in the active window, else in
    // the main window.
    Q_INVOKABLE void quit();
    Q_INVOKABLE void open_settings();

    // Light or dark from the published preference and the system appearance.
    void apply_appearance();

protected:
    // Closing any window ends the program.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What can wait for the window: the profile line, the desktop's scheme, the global menu.
    void after_first_frame();

    std::optional<std::string> folder_;
    std::optional<Launch> launch_;  // until the root view takes it
    SystemAppearance* appearance_ = nullptr;
    // The desktop portal's answers are remembered for the next start's first frame.
    bool remembers_scheme_ = false;
    bool chooser_portal_ = true;
    ChooserHost* chooser_ = nullptr;
    std::unique_ptr<KeyTranslator> translator_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<AppView> view_;
    QPointer<QQuickWindow> window_;
};

}  // namespace qorv
