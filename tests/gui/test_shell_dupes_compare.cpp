// The Folders tab's comparison view driven through the controller over a real search: Compare
// starts the job, the 100 ms poll shows the result, sections open and close, Back returns to the
// list and stops a running job.
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/dupes/dupes_view.h"
#include "gui/shell/app_view.h"
#include "shell_support.h"

using namespace qorv;
using namespace qorv::shelltest;
using PK = AppView::PhaseKind;

namespace {

constexpr int TIMEOUT_MS = 30000;
constexpr auto RESULTS = DupesView::StateKind::Results;
constexpr auto RUNNING = DupesCompareView::BodyKind::Running, DONE = DupesCompareView::BodyKind::Done;

// Content that differs from seed to seed, so only the files meant as copies are equal.
void write_seeded(const QString& path, qsizetype bytes, int seed) {
    QDir().mkpath(QFileInfo(path).path());
    QByteArray data(bytes, '\0');
    for (qsizetype i = 0; i < bytes; ++i) data[i] = char((seed * 131 + i * 7 + i / 253) & 0xff);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture %s", qPrintable(path));
    f.write(data);
}

template <class T>
QStringList texts_of(const QList<T>& list, QString T::*key) {
    QStringList out;
    for (const T& v : list) out << v.*key;
    return out;
}

}  // namespace

class ShellDupesCompareTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString root_;

    // A scanned view with finished results on the Folders tab showing the one similar pair.
    struct Searched {
        std::unique_ptr<AppView> view;
        DupesView* dupes = nullptr;
        DupeResults* results = nullptr;
    };
    Searched searched() {
        Searched s;
        s.view = std::make_unique<AppView>(raw(root_));
        if (!QTest::qWaitFor([&] { return s.view->phase_kind() == PK::Ready; }, TIMEOUT_MS)) return s;
        s.view->set_mode(Mode::Dupes);
        s.dupes = s.view->mode_view<DupesView>();
        s.dupes->start();
        if (!QTest::qWaitFor([&] { return s.dupes->state() == RESULTS; }, TIMEOUT_MS)) return s;
        s.results = &std::get<DupeResults>(ready_of(s.view->phase())->modes.state<DupeState>());
        return s;
    }
    // Compare on the first card: the pair's two folders.
    static void open_first(DupesView& d) {
        const FolderCard card = d.folders()->cards()->cards().at(0);
        d.open_compare(card.compare_a, card.compare_b, card.similarity);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        i18n::init("en");
        // left and right share six files; left has two of its own, one file differs and one moved.
        root_ = tmp_.path() + "/pair";
        for (const char* side : {"left", "right"})
            for (int i = 0; i < 6; ++i) write_seeded(QStringLiteral("%1/%2/same%3.bin").arg(root_, side).arg(i), 60000, i);
        write_seeded(root_ + "/left/extra1.bin", 30000, 20);
        write_seeded(root_ + "/left/extra2.bin", 20000, 21);
        write_seeded(root_ + "/left/diff.bin", 40000, 30);
        write_seeded(root_ + "/right/diff.bin", 50000, 31);
        write_seeded(root_ + "/left/old/moved.bin", 25000, 40);
        write_seeded(root_ + "/right/new/moved.bin", 25000, 40);
        QVERIFY(use_config(tmp_.path(), "[duplicates]\nmin_file_size = 4096\nmin_folder_size = 4096\nsimilarity = 0.5\n"));
    }

    void compare_polls_to_the_result_and_back_returns() {
        Searched s = searched();
        QVERIFY(s.results);
        DupesView& d = *s.dupes;
        QCOMPARE(d.tab(), DupesView::TabValue::Folders);
        QVERIFY(!d.folders()->cards()->cards().empty());
        const FolderCard card = d.folders()->cards()->cards()[0];
        QVERIFY(card.finding.kind == Finding::Kind::Similar);

        d.open_compare(card.compare_a, card.compare_b, card.similarity);
        QVERIFY(d.compare()->open());
        QCOMPARE(d.folders()->cards()->rowCount(), 0);  // the comparison takes the list's place
        QCOMPARE(d.compare()->body(), RUNNING);
        QVERIFY(d.comparing());
        QTRY_COMPARE_WITH_TIMEOUT(d.compare()->body(), DONE, TIMEOUT_MS);
        QVERIFY(!d.comparing());

        const DupesCompareView& c = *d.compare();
        QVERIFY(c.badge().endsWith(QStringLiteral("% similar")));
        QCOMPARE(c.same(), QStringLiteral("6 files identical"));
        const QList<DupeDiffSection> sections = c.sections();
        QCOMPARE(texts_of(sections, &DupeDiffSection::id), (QStringList{"sec-Different", "sec-OnlyA", "sec-Moved"}));
        for (const DupeDiffSection& sec : sections) QVERIFY(sec.rows.isEmpty());  // collapsed
        // Which side is A follows the pair; each loss line names what that side alone holds.
        const bool left_is_a = c.a().path == QStringLiteral("left");
        QVERIFY(left_is_a);
        QCOMPARE(texts_of(c.loss(), &DupeLossLine::text),
                 (QStringList{"Deleting A: 3 files (87.9 KiB) will be lost.", "Deleting B: 1 file (48.8 KiB) will be lost."}));

        // A section opens with its rows and closes again; the others keep their state.
        d.toggle_section(int(Section::Moved));
        QList<DupeDiffRow> moved = d.compare()->sections()[2].rows;
        QCOMPARE(texts_of(moved, &DupeDiffRow::text), QStringList{"old/moved.bin \u2192 new/moved.bin"});
        d.toggle_section(int(Section::OnlyA));
        d.toggle_section(int(Section::Moved));
        const QList<DupeDiffSection> now = d.compare()->sections();
        QCOMPARE(now[1].rows.size(), 2);
        QVERIFY(now[2].rows.isEmpty());

        // Back: the list again, and the next comparison starts collapsed.
        d.close_compare();
        QVERIFY(!d.compare()->open());
        QCOMPARE(d.folders()->cards()->cards().size(), size_t(1));
        d.open_compare(card.compare_a, card.compare_b, card.similarity);
        QTRY_COMPARE_WITH_TIMEOUT(d.compare()->body(), DONE, TIMEOUT_MS);
        for (const DupeDiffSection& sec : d.compare()->sections()) QVERIFY(sec.rows.isEmpty());
    }

    // Opening a section re-sends the sections alone; a repaint that changed nothing re-sends nothing.
    void a_section_toggle_resends_only_the_sections() {
        Searched s = searched();
        QVERIFY(s.results);
        DupesView& d = *s.dupes;
        open_first(d);
        QTRY_COMPARE_WITH_TIMEOUT(d.compare()->body(), DONE, TIMEOUT_MS);
        DupesCompareView* c = d.compare();
        QSignalSpy open(c, &DupesCompareView::open_changed), header(c, &DupesCompareView::header_changed),
            body(c, &DupesCompareView::body_changed), sections(c, &DupesCompareView::sections_changed);
        auto counts = [&] {
            QList<qsizetype> out;
            for (QSignalSpy* spy : {&open, &header, &body, &sections}) {
                out << spy->size();
                spy->clear();
            }
            return out;
        };
        s.view->repaint();
        QCOMPARE(counts(), (QList<qsizetype>{0, 0, 0, 0}));
        d.toggle_section(int(Section::Moved));
        QCOMPARE(counts(), (QList<qsizetype>{0, 0, 0, 1}));
        d.close_compare();
        QCOMPARE(counts(), (QList<qsizetype>{1, 1, 1, 1}));
    }

    void back_while_running_stops_the_job() {
        Searched s = searched();
        QVERIFY(s.results);
        DupesView& d = *s.dupes;
        open_first(d);
        auto& running = std::get<CompareRunning>(s.results->compare->state);
        QVERIFY(running.job);
        CancelFlag flag = running.job->cancel;
        d.close_compare();  // before the first poll: the job is still held
        QVERIFY(flag->load());
        QVERIFY(!d.compare()->open());
        QVERIFY(!d.comparing());
        QTest::qWait(300);
        QVERIFY(!s.results->compare);  // its result never comes back
    }

    void results_going_away_end_the_polling() {
        Searched s = searched();
        QVERIFY(s.results);
        DupesView& d = *s.dupes;
        open_first(d);
        QVERIFY(d.comparing());
        d.start();  // "Search again" drops the results with their comparison
        QTRY_VERIFY_WITH_TIMEOUT(!d.comparing(), TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(d.state(), RESULTS, TIMEOUT_MS);
        QVERIFY(!d.compare()->open());
    }
};

QTEST_MAIN(ShellDupesCompareTest)
#include "test_shell_dupes_compare.moc"
