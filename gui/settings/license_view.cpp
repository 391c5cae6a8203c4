/*
 * Filters a fixed package list by a query and cuts the shown package's texts into pieces small
 * enough to lay out one by one. A new query rebuilds the list of matching indices; the shown
 * package follows from that list and the last selection and is computed anew on each call. Both
 * paths end in announce(), which compares with what was last announced, then fills the models and
 * emits the signals.
 */
#include "gui/settings/license_view.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "gui/app/texts.h"
#include "gui/shell/qtext.h"

namespace qorv {

LicenseView::LicenseView(QObject* parent) : LicenseView(licenses::licenses(), parent) {}

// The list is kept by reference. The lower-cased names and expressions share its indices and must
// be filled before refilter() reads them; shown() in turn needs the matches.
LicenseView::LicenseView(const licenses::Licenses& list, QObject* parent) : QObject(parent), list_(list) {
    profile_ = std::getenv("QORV_PROFILE") != nullptr;
    names_.reserve(list_.packages.size());
    expressions_.reserve(list_.packages.size());
    for (const licenses::Package& p : list_.packages) {
        names_.push_back(qtext(p.name).toLower());
        expressions_.push_back(qtext(p.license).toLower());
    }
    row_model_ = new LicenseRows(this);
    piece_model_ = new LicensePieces(this);
    refilter();
    shown_ = shown();
    row_model_->set(make_rows());
    piece_model_->set(make_pieces());
    if (profile_) {
        pending_.start();
        pending_what_ = QStringLiteral("licenses open");
    }
}

void LicenseView::set_window(QQuickWindow* window) {
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (!window_ || !profile_) return;
    // Direct, so the time is read as the signal is emitted and not when this object's event loop
    // gets to it. Only the first frame after a change reports, as the timer is invalidated there.
    connect(window_, &QQuickWindow::frameSwapped, this, [this] {
        if (!pending_.isValid()) return;
        std::fprintf(stderr, "%s: %s to the frame\n", pending_what_.toUtf8().constData(),
                     debug_duration(std::chrono::nanoseconds(pending_.nsecsElapsed())).c_str());
        std::fflush(stderr);
        pending_.invalidate();
    }, Qt::DirectConnection);
}

QString LicenseView::normalize(const QString& raw) { return raw.trimmed().toLower(); }

void LicenseView::search(const QString& text) {
    QString q = normalize(text);
    // Compared after normalizing: going from "mit" to " MIT " changes nothing and announces
    // nothing.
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

// The index counts in the whole list, not among the matches. A package the query hides can be
// selected too; it is shown once it matches again.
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
    // The new value is stored and the pieces replaced before the signal, so its handlers already
    // read the new state.
    if (int now = shown(); now != shown_) {
        shown_ = now;
        piece_model_->set(make_pieces());
        Q_EMIT shownChanged();
    }
    if (rows_changed) {
        row_model_->set(make_rows());
        Q_EMIT rowsChanged();
    }
}

std::vector<LicenseRow> LicenseView::make_rows() const {
    std::vector<LicenseRow> out;
    out.reserve(matches_.size());
    for (size_t i : matches_) {
        const licenses::Package& p = list_.packages[i];
        out.push_back({int(i), qtext(p.name), qtext(p.version), qtext(p.name + " " + p.version + ", " + p.license)});
    }
    return out;
}

QList<LicenseRow> LicenseView::rows() const {
    std::vector<LicenseRow> rows = make_rows();
    return {std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())};
}

// With matches 2, 5 and 9, a selection of 5 shows 5, while a selection of 3 falls back to 2.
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

QList<LicenseShownText> LicenseView::shown_texts() const {
    QList<LicenseShownText> out;
    const licenses::Package* p = shown_package();
    if (!p) return out;
    for (uint64_t t : p->texts) {
        if (t >= list_.texts.size()) continue;  // an index past the list is skipped
        const licenses::LicenseText& text = list_.texts[size_t(t)];
        out.append({qtext(text.title), qtext(text.text)});
    }
    return out;
}

QList<LicensePiece> LicenseView::shown_pieces() const {
    std::vector<LicensePiece> pieces = make_pieces();
    return {std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end())};
}

std::vector<LicensePiece> LicenseView::make_pieces() const {
    std::vector<LicensePiece> out;
    const int pkg = shown();
    if (pkg < 0) return out;
    const licenses::Package* p = &list_.packages[size_t(pkg)];
    auto add = [&](LicensePiece piece) {
        piece.pkg = pkg;
        // Taken before the push, so positions run 0, 1, 2 across all texts, titles included, and
        // stay unique within the package.
        piece.at = int(out.size());
        out.push_back(std::move(piece));
    };
    for (uint64_t t : p->texts) {
        if (t >= list_.texts.size()) continue;
        const licenses::LicenseText& text = list_.texts[size_t(t)];
        LicensePiece title;
        title.is_title = true;
        title.title = qtext(text.title);
        add(std::move(title));
        const QString whole = qtext(text.text);
        // Pieces of about a screenful at most, cut at the empty line that ends a paragraph.
        constexpr qsizetype kPiece = 1500;
        qsizetype at = 0;
        while (at < whole.size()) {
            qsizetype end = whole.size();
            if (end - at > kPiece) {
                // The search starts 750 characters in, so no piece gets tiny, and accepts an empty
                // line up to 6000 characters in; failing that, the cut falls at 1500, even within
                // a line. With 4000 characters and empty lines at 700 and 1800, the first piece
                // ends at 1800, the second runs from 1802 to 3302 and the third takes the rest.
                qsizetype cut = whole.indexOf(QStringLiteral("\n\n"), at + kPiece / 2);
                end = (cut < 0 || cut > at + 4 * kPiece) ? std::min(whole.size(), at + kPiece) : cut;
            }
            // The line breaks at a cut belong to neither piece. Trailing ones are passed over too,
            // so the piece before them still counts as the last.
            qsizetype next = end;
            while (next < whole.size() && whole[next] == u'\n') ++next;
            const QString part = whole.mid(at, end - at);
            const std::string bytes = part.toStdString();
            LicensePiece box;
            box.text = part;
            box.flowed = qtext(licenses::reflow(bytes));
            box.columns = int(licenses::widest_line(bytes));
            box.first = at == 0;
            box.last = next >= whole.size();
            add(std::move(box));
            at = next;
        }
    }
    return out;
}

}  // namespace qorv
