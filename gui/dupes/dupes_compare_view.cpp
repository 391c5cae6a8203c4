/*
 * Turns the open comparison into the Qt values that QML reads. Each refresh() builds the four
 * groups anew from their defaults, fills them when a comparison is open, and passes them together
 * to replace_all, which compares them with the stored ones. Closing therefore needs no code of its
 * own: the untouched defaults say closed and empty the rest.
 */
#include "gui/dupes/dupes_compare_view.h"

#include "gui/app/state.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"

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
    out.arrow = qtext(sec.arrow);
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
    bool open = false;
    Header header;
    Body body;
    QList<DupeDiffSection> sections;
    if (ready && r && r->compare) {
        const CompareScreen c = compare_screen(*ready->scan.tree, ready->place.root, *r->compare);
        open = true;
        header = {qtext(c.badge), side_of(c.a), side_of(c.b)};
        // The cast goes by number, so BodyKind has to list its kinds with the same values as the
        // screen's own body type.
        body.kind = BodyKind(c.body);
        body.failed = qtext(c.failed);
        body.same = qtext(c.same);
        body.same_size = qtext(c.same_size);
        body.errors = qtext(c.errors);
        for (const LossLine& l : c.loss) body.loss.push_back({qtext(l.text), l.danger});
        for (const DiffSection& sec : c.sections) sections.push_back(section_of(sec));
    }
    // The new values are complete before the first group is compared.
    replace_all(*this, group(open_, open, &DupesCompareView::open_changed),
                group(header_, std::move(header), &DupesCompareView::header_changed),
                group(body_, std::move(body), &DupesCompareView::body_changed),
                group(sections_, std::move(sections), &DupesCompareView::sections_changed));
}

}  // namespace qorv
