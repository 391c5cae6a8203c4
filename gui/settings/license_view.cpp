#include "gui/settings/license_view.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gui/app/storage/chart_mesh.h"
#include "gui/shell/qtext.h"

namespace qorv {

RecordModel::RecordModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RecordModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(records_.size()); }

QVariant RecordModel::data(const QModelIndex& index, int role) const {
    int r = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= records_.size() || r < 0 || r >= roles_.size()) return {};
    return records_[index.row()].toMap().value(QString::fromLatin1(roles_[r]));
}

QHash<int, QByteArray> RecordModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i]);
    return names;
}

void RecordModel::reset(QVariantList records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

LicenseView::LicenseView(QObject* parent) : LicenseView(licenses::licenses(), parent) {}

LicenseView::LicenseView(const licenses::Licenses& list, QObject* parent) : QObject(parent), list_(list) {
    profile_ = std::getenv("QORV_PROFILE") != nullptr;
    names_.reserve(list_.packages.size());
    expressions_.reserve(list_.packages.size());
    for (const licenses::Package& p : list_.packages) {
        names_.push_back(qtext(p.name).toLower());
        expressions_.push_back(qtext(p.license).toLower());
    }
    row_model_ = new RecordModel({"pkg", "name", "version", "accessible"}, this);
    piece_model_ = new RecordModel({"isTitle", "title", "text", "flowed", "columns", "first", "last"}, this);
    refilter();
    shown_ = shown();
    row_model_->reset(rows());
    piece_model_->reset(shown_pieces());
    if (profile_) {
        pending_.start();
        pending_what_ = QStringLiteral("licenses open");
    }
}

void LicenseView::set_window(QQuickWindow* window) {
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (!window_ || !profile_) return;
    connect(window_, &QQuickWindow::frameSwapped, this, [this] {
        if (!pending_.isValid()) return;
        std::fprintf(stderr, "%s: %s to the frame\n", pending_what_.toUtf8().constData(),
                     chart::debug_duration(std::chrono::nanoseconds(pending_.nsecsElapsed())).c_str());
        std::fflush(stderr);
        pending_.invalidate();
    }, Qt::DirectConnection);
}

QString LicenseView::normalize(const QString& raw) { return raw.trimmed().toLower(); }

void LicenseView::search(const QString& text) {
    QString q = normalize(text);
    if (q == query_) return;
    if (profile_) {
        pending_.start();
        pending_what_ = QStringLiteral("licenses filter \"%1\"").arg(q);
    }
    query_ = std::move(q);
    std::vector<size_t> before = matches_;
    refilter();
    Q_EMIT queryChanged();
    announce(before != matches_);
}

void LicenseView::select(int index) {
    if (index < 0 || size_t(index) >= list_.packages.size()) return;
    selected_ = size_t(index);
    announce(false);
}

void LicenseView::refilter() {
    matches_.clear();
    for (size_t i = 0; i < list_.packages.size(); ++i)
        if (query_.isEmpty() || names_[i].contains(query_) || expressions_[i].contains(query_)) matches_.push_back(i);
}

void LicenseView::announce(bool rows_changed) {
    if (int now = shown(); now != shown_) {
        shown_ = now;
        piece_model_->reset(shown_pieces());
        Q_EMIT shownChanged();
    }
    if (rows_changed) {
        row_model_->reset(rows());
        Q_EMIT rowsChanged();
    }
}

QVariantList LicenseView::rows() const {
    QVariantList out;
    out.reserve(qsizetype(matches_.size()));
    for (size_t i : matches_) {
        const licenses::Package& p = list_.packages[i];
        out.append(QVariantMap{
            {QStringLiteral("pkg"), int(i)},
            {QStringLiteral("name"), qtext(p.name)},
            {QStringLiteral("version"), qtext(p.version)},
            {QStringLiteral("accessible"), qtext(p.name + " " + p.version + ", " + p.license)},
        });
    }
    return out;
}

int LicenseView::shown() const {
    for (size_t i : matches_)
        if (i == selected_) return int(i);
    return matches_.empty() ? -1 : int(matches_.front());
}

const licenses::Package* LicenseView::shown_package() const {
    int i = shown();
    return i < 0 ? nullptr : &list_.packages[size_t(i)];
}

QString LicenseView::shown_title() const {
    const licenses::Package* p = shown_package();
    return p ? qtext(p->name + " " + p->version) : QString();
}

QString LicenseView::shown_license() const {
    const licenses::Package* p = shown_package();
    return p ? qtext(p->license) : QString();
}

QString LicenseView::shown_repository() const {
    const licenses::Package* p = shown_package();
    return p ? qtext(p->repository) : QString();
}

QVariantList LicenseView::shown_texts() const {
    QVariantList out;
    const licenses::Package* p = shown_package();
    if (!p) return out;
    for (uint64_t t : p->texts) {
        if (t >= list_.texts.size()) continue;  // an index past the list is skipped
        const licenses::LicenseText& text = list_.texts[size_t(t)];
        out.append(QVariantMap{{QStringLiteral("title"), qtext(text.title)}, {QStringLiteral("text"), qtext(text.text)}});
    }
    return out;
}

QVariantList LicenseView::shown_pieces() const {
    QVariantList out;
    const licenses::Package* p = shown_package();
    if (!p) return out;
    for (uint64_t t : p->texts) {
        if (t >= list_.texts.size()) continue;
        const licenses::LicenseText& text = list_.texts[size_t(t)];
        out.append(QVariantMap{{QStringLiteral("isTitle"), true}, {QStringLiteral("title"), qtext(text.title)}});
        const QString whole = qtext(text.text);
        // Pieces of about a screenful at most, cut at the empty line that ends a paragraph.
        constexpr qsizetype kPiece = 1500;
        qsizetype at = 0;
        while (at < whole.size()) {
            qsizetype end = whole.size();
            if (end - at > kPiece) {
                qsizetype cut = whole.indexOf(QStringLiteral("\n\n"), at + kPiece / 2);
                end = (cut < 0 || cut > at + 4 * kPiece) ? std::min(whole.size(), at + kPiece) : cut;
            }
            qsizetype next = end;
            while (next < whole.size() && whole[next] == u'\n') ++next;
            const QString part = whole.mid(at, end - at);
            const std::string bytes = part.toStdString();
            out.append(QVariantMap{{QStringLiteral("isTitle"), false},
                                   {QStringLiteral("text"), part},
                                   {QStringLiteral("flowed"), qtext(licenses::reflow(bytes))},
                                   {QStringLiteral("columns"), qulonglong(licenses::widest_line(bytes))},
                                   {QStringLiteral("first"), at == 0},
                                   {QStringLiteral("last"), next >= whole.size()}});
            at = next;
        }
    }
    return out;
}

}  // namespace qorv
