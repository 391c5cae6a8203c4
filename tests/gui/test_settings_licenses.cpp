// The embedded licence list and the licences dialog's filter, without a window.
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "gui/app/settings/licenses.h"
#include "gui/settings/license_view.h"

using namespace qorv;

class SettingsLicensesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void embedded_list_names_what_the_program_is_built_from() {
        const licenses::Licenses& list = licenses::licenses();
        QCOMPARE(&licenses::licenses(), &list);  // read once
        for (const char* wanted : {"qt6-base", "onetbb", "re2", "BLAKE3"}) {
            auto it = std::find_if(list.packages.begin(), list.packages.end(),
                                   [&](const licenses::Package& p) { return p.name == wanted; });
            QVERIFY2(it != list.packages.end(), wanted);
            QVERIFY2(!it->texts.empty(), wanted);
            for (uint64_t t : it->texts) {
                QVERIFY(t < list.texts.size());
                QVERIFY2(!list.texts[size_t(t)].text.empty(), wanted);
            }
        }
    }

    // What Qt's plugins load is listed too: the JPEG plugin's library, and libXcursor, which the xcb
    // plugin opens itself where it is installed; the graphics driver stack is not.
    void embedded_list_has_what_the_plugins_load_without_the_driver_stack() {
        const licenses::Licenses& list = licenses::licenses();
        auto listed = [&](const QString& name) {
            return std::any_of(list.packages.begin(), list.packages.end(),
                               [&](const licenses::Package& p) { return QString::fromStdString(p.name) == name; });
        };
        QVERIFY(listed("libjpeg-turbo"));
        if (QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/libXcursor.so.1"))) QVERIFY(listed("libxcursor"));
        for (const char* system : {"mesa", "llvm-toolchain-15", "libdrm", "elfutils", "lm-sensors"})
            QVERIFY2(!listed(QString::fromLatin1(system)), system);
    }

    // The vendored BLAKE3 sources carry their own licence file: that is the text shown.
    void vendored_blake3_shows_its_own_licence_file() {
        const licenses::Licenses& list = licenses::licenses();
        auto it = std::find_if(list.packages.begin(), list.packages.end(),
                               [](const licenses::Package& p) { return p.name == "BLAKE3"; });
        QVERIFY(it != list.packages.end());
        QCOMPARE(it->texts.size(), size_t(1));
        const licenses::LicenseText& t = list.texts[size_t(it->texts[0])];
        QCOMPARE(t.title, std::string("LICENSE"));
        QVERIFY(t.text.starts_with("This work is released into the public domain with CC0 1.0."));
        QVERIFY(t.text.find("Apache License") != std::string::npos);
        QVERIFY(t.text.find("Debian systems provide") == std::string::npos);
    }

    void query_is_trimmed_and_lower_cased() {
        licenses::Licenses list;
        list.packages = {{"alpha", "1", "MIT", "https://a", {0}},
                         {"Beta", "2", "Apache-2.0", "", {0, 9}},
                         {"gamma", "mit-3", "GPL-2", "https://mit.example", {}}};
        list.texts = {{"LICENSE", "text"}};
        LicenseView view(list);
        QCOMPARE(view.count(), 3);
        QCOMPARE(view.matches(), (std::vector<size_t>{0, 1, 2}));
        QCOMPARE(view.shown(), 0);

        view.search(QStringLiteral("mit"));
        const std::vector<size_t> lower = view.matches();
        view.search(QStringLiteral("  MIT "));
        QCOMPARE(view.matches(), lower);
        // Versions and addresses are not searched.
        QCOMPARE(lower, std::vector<size_t>{0});

        // A hidden selection gives way to the first match and comes back with the query cleared.
        view.search(QString());
        view.select(1);
        QCOMPARE(view.shown(), 1);
        QVERIFY(view.shown_repository().isEmpty());  // no "Source code" button
        QCOMPARE(view.shown_texts().size(), 1);      // index 9 is skipped
        view.search(QStringLiteral("gpl"));
        QCOMPARE(view.shown(), 2);
        view.search(QStringLiteral("nothing"));
        QCOMPARE(view.shown(), -1);
        QVERIFY(view.rows().isEmpty());
        view.search(QString());
        QCOMPARE(view.shown(), 1);
    }

    // The rows that still match keep their place (and their delegates) as the query changes; another
    // shown package replaces the pieces whole, so its text opens at the top.
    void models_keep_the_rows_that_stay_and_replace_the_pieces_of_another_package() {
        licenses::Licenses list;
        list.packages = {{"alpha", "1", "MIT", "", {0}},
                         {"beta", "2", "Apache-2.0", "", {0, 1}},
                         {"gamma", "3", "GPL-2", "", {}}};
        list.texts = {{"LICENSE", "text"}, {"NOTICE", "first\n\nsecond"}};
        LicenseView view(list);
        LicenseRows& rows = *view.row_model();
        LicensePieces& pieces = *view.piece_model();
        auto pkgs = [&] {
            std::vector<int> out;
            for (int r = 0; r < rows.rowCount(); ++r)
                out.push_back(rows.data(rows.index(r), LicenseRows::PkgRole).toInt());
            return out;
        };
        QSignalSpy row_resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy piece_resets(&pieces, &QAbstractItemModel::modelReset);

        view.search(QStringLiteral("mit"));
        QCOMPARE(pkgs(), std::vector<int>{0});
        view.search(QString());
        QCOMPARE(pkgs(), (std::vector<int>{0, 1, 2}));
        view.search(QStringLiteral("gpl"));
        QCOMPARE(pkgs(), std::vector<int>{2});
        QCOMPARE(row_resets.count(), 0);
        QCOMPARE(piece_resets.count(), 1);  // alpha gave way to gamma, which has no texts
        QCOMPARE(pieces.rowCount(), 0);

        view.search(QString());
        view.select(1);
        QCOMPARE(row_resets.count(), 0);
        QCOMPARE(piece_resets.count(), 3);
        const LicenseRow beta{1, QStringLiteral("beta"), QStringLiteral("2"), QStringLiteral("beta 2, Apache-2.0")};
        QCOMPARE(view.rows().at(1), beta);
        // A title row, then the text's box in one piece; the second text's short paragraphs stay whole.
        const QList<LicensePiece> shown = view.shown_pieces();
        QCOMPARE(pieces.rowCount(), shown.size());
        QCOMPARE(shown.size(), 4);
        QVERIFY(shown[0].is_title && shown[2].is_title);
        QCOMPARE(shown[2].title, QStringLiteral("NOTICE"));
        QCOMPARE(shown[3].text, QStringLiteral("first\n\nsecond"));
        QVERIFY(shown[3].first && shown[3].last);
        QCOMPARE(shown[3].columns, 6);
        QCOMPARE(pieces.data(pieces.index(3), LicensePieces::ColumnsRole).toInt(), 6);

        // The same package shown again leaves the pieces alone.
        view.search(QStringLiteral("beta"));
        QCOMPARE(piece_resets.count(), 3);
    }
};

QTEST_GUILESS_MAIN(SettingsLicensesTest)
#include "test_settings_licenses.moc"
