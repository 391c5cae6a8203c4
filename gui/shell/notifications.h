// In-window notifications: short messages that the window shows over its content and that go away
// by themselves (or when clicked). The window shows one list, shared by every view that reports something.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <string>
#include <vector>

#include "gui/app/move_outcome.h"

class QQmlEngine;
class QJSEngine;

namespace qorv {

class Notifications : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Plain is a notification without a kind.
    enum class Kind { Plain = 0, Info = 1, Success = 2, Warning = 3, Error = 4 };
    Q_ENUM(Kind)
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TextRole };

    static constexpr size_t MAX_SHOWN = 4;
    static constexpr std::chrono::milliseconds SHORT_LIFE{5000};  // plain, info, success
    static constexpr std::chrono::milliseconds LONG_LIFE{9000};   // warnings and errors: time to read them

    // The window's list, owned by C++; QML gets it through create().
    static Notifications& instance();
    // A list of its own, which no window shows (a test's host). Not default-constructible, so that
    // QML takes the window's list from create().
    explicit Notifications(QObject* parent) : QAbstractListModel(parent) {}
    static Notifications* create(QQmlEngine*, QJSEngine*);

    // Shows text at the end of the list; the oldest goes when more than MAX_SHOWN are shown.
    void push(Kind kind, const QString& text);
    void push(Kind kind, const std::string& text) { push(kind, QString::fromStdString(text)); }
    void push(const MoveNote& note);
    Q_INVOKABLE void dismiss(int id);
    Q_INVOKABLE void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Note {
        int id = 0;
        Kind kind = Kind::Plain;
        QString text;
    };
    const std::vector<Note>& notes() const { return notes_; }

Q_SIGNALS:
    void pushed(qorv::Notifications::Kind kind, const QString& text);

private:
    Notifications() = default;
    std::vector<Note> notes_;
    int next_id_ = 1;
};

}  // namespace qorv
