// Announcing groups of a view's properties: a group sends its signal only when its value changed, and
// a handler of any signal already reads every group's new value.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "gui/shell/replace.h"

using namespace qorv;

namespace {

class Groups : public QObject {
    Q_OBJECT

public:
    int a = 0;
    QString b;

    void refresh(int next_a, QString next_b) {
        replace_all(*this, group(a, next_a, &Groups::a_changed), group(b, std::move(next_b), &Groups::b_changed));
    }

Q_SIGNALS:
    void a_changed();
    void b_changed();
};

}  // namespace

class ReplaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void only_changed_groups_announce_in_order_after_all_are_taken_in_data() {
        QTest::addColumn<int>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("nothing changed") << 1 << QStringLiteral("x") << QStringList{};
        QTest::newRow("the first") << 2 << QStringLiteral("x") << QStringList{QStringLiteral("a 2 x")};
        QTest::newRow("the second") << 1 << QStringLiteral("y") << QStringList{QStringLiteral("b 1 y")};
        // The first group's handler already sees the second group's new value.
        QTest::newRow("both") << 2 << QStringLiteral("y")
                              << QStringList{QStringLiteral("a 2 y"), QStringLiteral("b 2 y")};
    }

    void only_changed_groups_announce_in_order_after_all_are_taken_in() {
        QFETCH(int, a);
        QFETCH(QString, b);
        QFETCH(QStringList, heard);
        Groups g;
        g.refresh(1, QStringLiteral("x"));
        QStringList got;
        auto seen = [&](const char* which) { got << QStringLiteral("%1 %2 %3").arg(which).arg(g.a).arg(g.b); };
        connect(&g, &Groups::a_changed, this, [&] { seen("a"); });
        connect(&g, &Groups::b_changed, this, [&] { seen("b"); });
        g.refresh(a, b);
        QCOMPARE(got, heard);
    }
};

QTEST_GUILESS_MAIN(ReplaceTest)
#include "test_shell_replace.moc"
