// The settings dialog, opened modally inside a window: the interface preferences, applied and saved at
// each change, the configuration file's path, the version line and the licences.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <string>

#include "gui/app/prefs.h"

class QWindow;
class QQmlEngine;
class QJSEngine;

namespace qorv {

class Shell;

namespace settings {

inline constexpr const char* VERSION_LINE = "Qorvane " QORV_VERSION;

// The shell whose menus and theme a change reaches; set by the shell while it lives.
void attach(Shell* shell);
// Ends the attachment of `shell` only: a newer shell that attached meanwhile keeps its own.
void detach(Shell* shell);

// Opens one more settings dialog in window, on top of any dialog open there. A null window does nothing.
void open(QWindow* window);

// The apply step: a copy of the published preferences with one field changed. Nothing happens when the
// value stays the same; else the language and the theme follow at once, the file is saved ("settings: {e}"
// on standard error when that fails) and the value is published all the same.
void apply_language(std::optional<std::string> language);
void apply_appearance(Appearance appearance);
void apply_developer(bool developer);
// The desktop's last scheme, kept for the next start.
void apply_desktop_dark(bool dark);

// Writes the template when the file is missing, then hands the file to the desktop's default application;
// "settings: {e}" on standard error otherwise.
void open_config_file();

}  // namespace settings

// What the dialog binds to; every value is read from the published preferences at each change.
class SettingsHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "de", "en", or "" for the System segment (any other stored code).
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(int appearance READ appearance NOTIFY changed)
    Q_PROPERTY(bool developer READ developer NOTIFY changed)
    Q_PROPERTY(QString configPath READ config_path NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    static SettingsHost& instance();
    static SettingsHost* create(QQmlEngine*, QJSEngine*);

    QString language() const;
    int appearance() const;
    bool developer() const;
    QString config_path() const;
    QString version() const { return QString::fromLatin1(settings::VERSION_LINE); }

    // "" chooses System.
    Q_INVOKABLE void set_language(const QString& code);
    Q_INVOKABLE void set_appearance(int appearance);
    Q_INVOKABLE void set_developer(bool developer);
    Q_INVOKABLE void open_config();
    // Only web addresses: the list is ours, but a link must never run a local file.
    Q_INVOKABLE void open_url(const QString& url);

Q_SIGNALS:
    void changed();

private:
    SettingsHost() = default;
    friend void settings::apply_language(std::optional<std::string>);
    friend void settings::apply_appearance(Appearance);
    friend void settings::apply_developer(bool);
};

}  // namespace qorv
