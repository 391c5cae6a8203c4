// The embedded licence list and the licences dialog's filter, without a window.
#include <QFile>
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
};

QTEST_GUILESS_MAIN(SettingsLicensesTest)
#include "test_settings_licenses.moc"
