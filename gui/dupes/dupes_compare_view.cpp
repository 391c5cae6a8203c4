#include "gui/dupes/dupes_compare_view.h"

#include <utility>

#include "gui/app/state.h"
#include "gui/shell/qtext.h"

namespace qorv {
namespace {

DupeSide side_of(const CompareSide& s) {
    return {qtext(s.letter), qtext(s.path), qtext(s.size)};
}

DupeDiffSection section_of(const DiffSection& sec) {
    DupeDiffSection out;
    out.id = qtext(sec.id);
    out.section = int(sec.section);
    out.icon = qtext(sec.icon);
    out.title = qtext(sec.title);
    out.size = qtext(sec.size);
    out.expanded = sec.expanded;
    out.rows.reserve(qsizetype(sec.rows.size()));
    for (const DiffRow& r : sec.rows) out.rows.push_back({qtext(r.text), qtext(r.size)});
    out.more = qtext(sec.more);
    return out;
}

}  // namespace

void DupesCompareView::refresh(const Ready* ready, const DupeResults* r) {
    Shown now;
    if (ready && r && r->compare) {
        const CompareScreen c = compare_screen(*ready->scan.tree, ready->chart.root, *r->compare);
        now.open = true;
        now.badge = qtext(c.badge);
        now.a = side_of(c.a);
        now.b = side_of(c.b);
        now.body = BodyKind(c.body);
        now.failed = qtext(c.failed);
        now.same = qtext(c.same);
        now.same_size = qtext(c.same_size);
        now.errors = qtext(c.errors);
        for (const LossLine& l : c.loss) now.loss.push_back({qtext(l.text), l.danger});
        for (const DiffSection& sec : c.sections) now.sections.push_back(section_of(sec));
    }
    const Shown was = std::exchange(shown_, std::move(now));
    const Shown& is = shown_;
    if (is.open != was.open) Q_EMIT open_changed();
    if (is.badge != was.badge || is.a != was.a || is.b != was.b) Q_EMIT header_changed();
    if (is.body != was.body || is.failed != was.failed || is.same != was.same || is.same_size != was.same_size ||
        is.errors != was.errors || is.loss != was.loss)
        Q_EMIT body_changed();
    if (is.sections != was.sections) Q_EMIT sections_changed();
}

}  // namespace qorv
