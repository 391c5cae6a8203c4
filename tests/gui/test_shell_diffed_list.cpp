// The diffed list model: which notices a change of rows sends. A reset sends a view back to its
// top, so only a list that keeps none of its rows may reset.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "gui/shell/card_model.h"
#include "gui/shell/diffed_list.h"

using namespace qorv;

namespace {

struct Row {
    int key = 0;
    QString text;
    bool operator==(const Row&) const = default;
};

class Rows : public DiffedList<Row> {
public:
    using DiffedList::DiffedList;
    QVariant data(const QModelIndex& index, int role) const override {
        const Row* r = row_at(index);
        if (!r || role != Qt::DisplayRole) return {};
        return QStringLiteral("%1 %2").arg(r->key).arg(r->text);
    }
    void set(std::vector<Row> rows) {
        replace(std::move(rows), [](const Row& a, const Row& b) { return a.key == b.key; });
    }
    void set_keyed(std::vector<Row> rows) {
        replace_keyed(std::move(rows), [](const Row& r) { return r.key; });
    }
};

// The shared card model over the same rows, keyed by a value without a hash (as a group key is), or
// by the plain int.
struct NoHash {
    int key = 0;
    bool operator==(const NoHash&) const = default;
};

class Cards : public CardModel<Row> {
public:
    enum Role { TextRole = Qt::UserRole + 1 };
    Cards() : CardModel({{TextRole, "text"}}, nullptr) {}
    void set(std::vector<Row> rows, bool hashed) {
        if (hashed)
            set_rows(std::move(rows), [](const Row& r) { return r.key; });
        else
            set_rows(std::move(rows), [](const Row& r) { return NoHash{r.key}; });
    }

protected:
    QVariant value(const Row& r, int role) const override {
        return role == TextRole ? QVariant(QStringLiteral("%1 %2").arg(r.key).arg(r.text)) : QVariant();
    }
};

std::vector<Row> rows(std::initializer_list<int> keys, const QString& text = QStringLiteral("a")) {
    std::vector<Row> out;
    for (int k : keys) out.push_back({k, text});
    return out;
}

// "r", "i" or "x" per notice with its first and last row ("r1-2", "i0-0", "x" for a reset,
// "c3" for a changed row, "c3-4" for a run of them), in the order they came.
class Notices : public QObject {
public:
    explicit Notices(QAbstractItemModel* m) {
        connect(m, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int a, int b) { log << QStringLiteral("r%1-%2").arg(a).arg(b); });
        connect(m, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int a, int b) { log << QStringLiteral("i%1-%2").arg(a).arg(b); });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { log << QStringLiteral("x"); });
        connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b) {
                    log << (a.row() == b.row() ? QStringLiteral("c%1").arg(a.row())
                                               : QStringLiteral("c%1-%2").arg(a.row()).arg(b.row()));
                });
    }
    QStringList log;
};

}  // namespace

class DiffedListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notices_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("same keys") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3} << QStringList{};
        QTest::newRow("one gone in the middle") << QList<int>{1, 2, 3, 4} << QList<int>{1, 3, 4} << QStringList{"r1-1"};
        QTest::newRow("a run gone, and the last") << QList<int>{1, 2, 3, 4, 5} << QList<int>{1, 4}
                                                   << QStringList{"r1-2", "r2-2"};
        QTest::newRow("first gone") << QList<int>{1, 2, 3} << QList<int>{2, 3} << QStringList{"r0-0"};
        QTest::newRow("new ones between") << QList<int>{1, 4} << QList<int>{1, 2, 3, 4, 5}
                                          << QStringList{"i1-2", "i4-4"};
        QTest::newRow("gone and new") << QList<int>{1, 2, 3} << QList<int>{0, 1, 3, 9}
                                      << QStringList{"i0-0", "r2-2", "i3-3"};
        QTest::newRow("moved up") << QList<int>{1, 2, 3} << QList<int>{3, 1, 2} << QStringList{"i0-0", "r3-3"};
        QTest::newRow("none kept") << QList<int>{1, 2} << QList<int>{3, 4, 5} << QStringList{"x"};
        QTest::newRow("emptied") << QList<int>{1, 2} << QList<int>{} << QStringList{"x"};
        QTest::newRow("filled") << QList<int>{} << QList<int>{1} << QStringList{"x"};
    }

    void notices() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(QStringList, notices);
        // The short lists' scan and the long lists' lookup announce alike.
        for (bool keyed : {false, true}) {
            Rows m;
            QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
            std::vector<Row> b, a;
            for (int k : before) b.push_back({k, QStringLiteral("a")});
            for (int k : after) a.push_back({k, QStringLiteral("a")});
            keyed ? m.set_keyed(b) : m.set(b);
            Notices seen(&m);
            keyed ? m.set_keyed(a) : m.set(a);
            QCOMPARE(seen.log, notices);
            QCOMPARE(m.rows(), a);
        }
        // The card model announces alike whichever key a mode gives.
        for (bool hashed : {false, true}) {
            Cards m;
            QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
            std::vector<Row> b, a;
            for (int k : before) b.push_back({k, QStringLiteral("a")});
            for (int k : after) a.push_back({k, QStringLiteral("a")});
            m.set(b, hashed);
            Notices seen(&m);
            m.set(a, hashed);
            QCOMPARE(seen.log, notices);
            QCOMPARE(m.rows(), a);
        }
    }

    // A card model reads its rows by the roles the mode names, and nothing for any other.
    void card_roles() {
        Cards m;
        m.set(rows({7}), true);
        QCOMPARE(m.roleNames().value(Cards::TextRole), QByteArray("text"));
        QCOMPARE(m.data(m.index(0), Cards::TextRole).toString(), QStringLiteral("7 a"));
        QVERIFY(!m.data(m.index(0), Qt::DisplayRole).isValid());
        QVERIFY(!m.data(m.index(1), Cards::TextRole).isValid());
    }

    // Neighbouring changed rows come as one range (one notice for "All but one" on a big group);
    // rows between that did not change split it.
    void changed_runs_come_as_one_range() {
        Rows m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.set_keyed(rows({1, 2, 3, 4, 5, 6}));
        Notices seen(&m);
        std::vector<Row> next = rows({1, 2, 3, 4, 6}, QStringLiteral("b"));
        next[2].text = QStringLiteral("a");
        m.set_keyed(next);
        QCOMPARE(seen.log, (QStringList{"c0-1", "c3", "r4-4", "c4"}));
    }

    // A kept row whose content changed repaints alone, also beside rows that went.
    void changed_rows_beside_removed_ones() {
        Rows m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.set(rows({1, 2, 3}));
        Notices seen(&m);
        std::vector<Row> next = rows({1, 3});
        next[1].text = QStringLiteral("b");
        m.set(next);
        QCOMPARE(seen.log, (QStringList{"r1-1", "c1"}));
        QCOMPARE(m.data(m.index(1), Qt::DisplayRole).toString(), QStringLiteral("3 b"));
    }
};

QTEST_GUILESS_MAIN(DiffedListTest)
#include "test_shell_diffed_list.moc"
