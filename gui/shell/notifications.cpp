/*
 * A list model of short messages, oldest first, that removes each one when its time is up. Adding
 * a message gives it an id and starts a timer, and both the timer and a click remove it through
 * dismiss(). Changes to the list are wrapped in the model's begin and end calls, which attached
 * views rely on to stay in step.
 */
#include "gui/shell/notifications.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>

namespace qorv {

Notifications& Notifications::instance() {
    // Never destroyed: a move to the trash may report after the window has gone.
    static Notifications* notes = new Notifications;
    return *notes;
}

Notifications* Notifications::create(QQmlEngine*, QJSEngine*) {
    Notifications* n = &instance();
    QJSEngine::setObjectOwnership(n, QJSEngine::CppOwnership);
    return n;
}

void Notifications::push(Kind kind, const QString& text) {
    while (notes_.size() >= MAX_SHOWN) dismiss(notes_.front().id);
    // Ids are not reused, so a timer that outlives its message cannot remove a later one.
    const int id = next_id_++;
    const int row = static_cast<int>(notes_.size());
    beginInsertRows({}, row, row);
    notes_.push_back(Note{id, kind, text});
    endInsertRows();
    const auto life = kind == Kind::Warning || kind == Kind::Error ? LONG_LIFE : SHORT_LIFE;
    // The timer keeps the id because rows shift: once the front message goes, the one in row 2 is
    // in row 1. With this as context, the timer does nothing after the list is destroyed.
    QTimer::singleShot(life, this, [this, id] { dismiss(id); });
    Q_EMIT pushed(kind, text);
}

void Notifications::push(const MoveNote& note) {
    Kind kind = Kind::Info;
    switch (note.kind) {
    case NoteKind::Info: break;
    case NoteKind::Success: kind = Kind::Success; break;
    case NoteKind::Warning: kind = Kind::Warning; break;
    case NoteKind::Error: kind = Kind::Error; break;
    }
    push(kind, note.text);
}

void Notifications::dismiss(int id) {
    auto it = std::find_if(notes_.begin(), notes_.end(), [id](const Note& n) { return n.id == id; });
    // An unknown id is normal here, for instance when the timer fires for a message already
    // clicked away.
    if (it == notes_.end()) return;
    const int row = static_cast<int>(it - notes_.begin());
    beginRemoveRows({}, row, row);
    notes_.erase(it);
    endRemoveRows();
}

void Notifications::clear() {
    if (notes_.empty()) return;
    beginResetModel();
    // Timers still pending are left to run; they find no matching id.
    notes_.clear();
    endResetModel();
}

int Notifications::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a message, and messages have no children.
    return parent.isValid() ? 0 : static_cast<int>(notes_.size());
}

QVariant Notifications::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= notes_.size()) return {};
    const Note& n = notes_[static_cast<size_t>(index.row())];
    switch (role) {
        case IdRole: return n.id;
        case KindRole: return static_cast<int>(n.kind);
        case TextRole: return n.text;
        default: return {};
    }
}

QHash<int, QByteArray> Notifications::roleNames() const {
    // QML delegates bind to these names, so they must change together. "id" itself is reserved in
    // QML.
    return {{IdRole, "noteId"}, {KindRole, "kind"}, {TextRole, "text"}};
}

}  // namespace qorv
