#include "gui/settings/license_view.h"

#include <QElapsedTimer>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gui/app/chart_mesh.h"

namespace qorv {
namespace {

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

LicenseView::LicenseView(QObject* parent) : LicenseView(licenses::licenses(), parent) {}

LicenseView::LicenseView(const licenses::Licenses& list, QObject* parent) : QObject(parent), list_(list) {
    profile_ = std::getenv("QORV_PROFILE") != nullptr;
    names_.reserve(list_.packages.size());
    expressions_.reserve(list_.packages.size());
    for (const licenses::Package& p : list_.packages) {
        names_.push_back(qtext(p.name).toLower());
        expressions_.push_back(qtext(p.license).toLower());
    }
    refilter();
}

QString LicenseView::normalize(const QString& raw) { return raw.trimmed().toLower(); }

void LicenseView::search(const QString& text) {
    QElapsedTimer timer;
    timer.start();
    QString q = normalize(text);
    if (q == query_) return;
    query_ = std::move(q);
    refilter();
    Q_EMIT changed();
    if (profile_) {
        std::fprintf(stderr, "licenses filter \"%s\": %zu matches in %s\n", query_.toUtf8().constData(),
                     matches_.size(), chart::debug_duration(std::chrono::nanoseconds(timer.nsecsElapsed())).c_str());
        std::fflush(stderr);
    }
}

void LicenseView::select(int index) {
    if (index < 0 || size_t(index) >= list_.packages.size()) return;
    selected_ = size_t(index);
    Q_EMIT changed();
}

void LicenseView::refilter() {
    matches_.clear();
    for (size_t i = 0; i < list_.packages.size(); ++i)
        if (query_.isEmpty() || names_[i].contains(query_) || expressions_[i].contains(query_)) matches_.push_back(i);
}

QVariantList LicenseView::rows() const {
    QVariantList out;
    out.reserve(qsizetype(matches_.size()));
    for (size_t i : matches_) {
        const licenses::Package& p = list_.packages[i];
        out.append(QVariantMap{
            {QStringLiteral("index"), int(i)},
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

}  // namespace qorv
