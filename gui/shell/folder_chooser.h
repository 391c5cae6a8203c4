// The folder chooser behind "choose": the desktop's own through the portal's FileChooser where one
// runs, else the window's dialog (ChooserDialog.qml) over the Qt-free FolderChooser.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <string>

#include "gui/app/chooser.h"

namespace qorv {

class AppView;

class ChooserHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chooser belongs to the shell.")
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(QStringList rows READ rows NOTIFY changed)
    Q_PROPERTY(int picked READ picked NOTIFY changed)
    Q_PROPERTY(bool canUp READ can_up NOTIFY changed)
    Q_PROPERTY(bool showHidden READ show_hidden WRITE set_show_hidden NOTIFY changed)
    // Below the list: why it is empty, or which folder Open scans.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The folder shown could not be listed: its rows say nothing then, the status says why.
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY changed)
public:
    // use_portal false: always the window's dialog (tests, and a desktop whose portal misbehaves).
    ChooserHost(AppView* view, std::string home, bool use_portal, QObject* parent = nullptr);
    ~ChooserHost() override;

    // The portal's chooser when the bus has one that picks folders, else the dialog.
    void request(QWindow* window);

    QString folder() const;
    QStringList rows() const;
    int picked() const;
    bool can_up() const;
    bool show_hidden() const;
    void set_show_hidden(bool on);
    QString status() const;
    bool unreadable() const;

    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void up();
    // Scans what the dialog shows or the subfolder picked in it.
    Q_INVOKABLE void accept();

Q_SIGNALS:
    void changed();
    // The QML opens the dialog; the state is already at the start folder.
    void dialog_requested();

private Q_SLOTS:
    void portal_response(uint response, const QVariantMap& results);

private:
    void open_dialog();
    void ask_portal(QWindow* window);

    QPointer<AppView> view_;
    std::string home_;
    bool use_portal_;
    std::unique_ptr<FolderChooser> chooser_;
    QString request_path_;
};

// The folders of a portal answer's "uris", as local paths; anything not file:// is left out.
QStringList local_paths_of(const QStringList& uris);

}  // namespace qorv
