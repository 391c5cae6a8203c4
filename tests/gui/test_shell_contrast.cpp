// The theme's colours against each other, as the window draws them, in both palettes: text at least
// 4.5:1 against what it is drawn on (a disabled control's and a status colour's too), the parts that
// make out a control at least 3:1.
#include <QGuiApplication>
#include <QtTest/QtTest>
#include <cmath>

#include "gui/shell/theme.h"

using namespace qorv;

namespace {

// Relative luminance, from 0 for black to 1 for white. Each channel is made linear before
// weighting, as sRGB values do not grow evenly with light. Alpha is ignored, so a translucent
// colour has to go through over() first.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A translucent fill as it shows over an opaque one.
QColor over(const QColor& top, const QColor& below) {
    // Alpha is the share of the upper colour. At 0.25, a channel of 1 over one of 0 gives 1 * 0.25
    // + 0 * 0.75 = 0.25.
    const float a = top.alphaF();
    auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    // No alpha is passed, so the result is opaque and can be given to ratio().
    return QColor::fromRgbF(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()),
                            mix(top.blueF(), below.blueF()));
}

// The order of the two colours does not matter, as the lighter one is always divided by the
// darker. Black and white give 1.05 / 0.05 = 21, equal colours give 1. The added 0.05 also keeps
// the divisor above zero.
double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// One check run once per palette. It reads the colours from the same Theme instance the
// application uses, so a changed colour is tested without touching this code, while a new pairing
// needs a row in the table.
class ContrastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this by its name, the test's own plus "_data", and runs the test once for each
    // row.
    void colours_keep_their_contrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void colours_keep_their_contrast() {
        QFETCH(bool, dark);
        Theme& t = Theme::instance();
        // Must come before any colour is read: the instance is shared, and the values below are
        // copied out of it for the palette set here.
        t.set_dark(dark);
        const QColor card = t.card();
        const QColor white = t.on_fill();
        // Each row names a pairing for the failure message, then gives the colour in front, the
        // one behind and the lowest ratio allowed. Fills that let the background through, such as
        // the picked row, are mixed with it by over() first.
        const struct {
            const char* what;
            QColor fore, back;
            double least;
        } pairs[] = {
            {"text on the window", t.text(), t.background(), 4.5},
            {"text on a card", t.text(), card, 4.5},
            {"text on a dialog", t.text(), t.raised(), 4.5},
            {"text on the track", t.text(), t.track(), 4.5},
            {"muted text on the window", t.muted(), t.background(), 4.5},
            {"muted text on a card", t.muted(), card, 4.5},
            {"muted text on a dialog", t.muted(), t.raised(), 4.5},
            {"muted text on the track (segments)", t.muted(), t.track(), 4.5},
            {"muted text on a hovered row", t.muted(), t.hover(), 4.5},
            {"chosen segment's text", t.selected_text(), t.raised(), 4.5},
            {"danger text on the window", t.danger(), t.background(), 4.5},
            {"danger text on a card", t.danger(), card, 4.5},
            {"error notification's text", t.danger(), t.raised(), 4.5},
            {"disabled text on the window", t.disabled_text(), t.background(), 4.5},
            {"disabled text on a card", t.disabled_text(), card, 4.5},
            {"disabled text on a dialog (menu entries)", t.disabled_text(), t.raised(), 4.5},
            {"disabled button's text on its fill", t.disabled_text(), t.palette().color(QPalette::Disabled, QPalette::Button), 4.5},
            {"disabled outlined button's text on the track", t.disabled_text(), t.track(), 4.5},
            {"disabled check box's outline on its fill", t.muted(), t.track(), 3},
            {"disabled check box's tick on its fill", card, t.muted(), 4.5},
            {"white on the accent", white, t.accent(), 4.5},
            {"white on the danger fill", white, t.danger_fill(), 4.5},
            {"white on the pressed accent", white, t.accent_down(), 4.5},
            {"white on the hovered danger fill", white, t.danger_hover(), 4.5},
            {"white on the pressed danger fill", white, t.danger_down(), 4.5},
            {"text on a picked row", t.text(), over(t.picked(), t.background()), 4.5},
            {"text on the warning note", t.text(), over(t.warning_fill(), t.background()), 4.5},
            {"warning text on a card", t.warning(), card, 4.5},
            {"success stripe on a notification", t.note_success(), t.raised(), 3},
            {"warning stripe on a notification", t.note_warning(), t.raised(), 3},
            {"highlighted text", t.palette().color(QPalette::HighlightedText), t.palette().color(QPalette::Highlight), 4.5},
            {"accent fill on the window", t.accent(), t.background(), 3},
            {"accent fill on a card", t.accent(), card, 3},
            {"check box outline on a card", t.muted(), card, 3},
            {"check box or switch outline on a dialog", t.muted(), t.raised(), 3},
            {"focus ring on the window", t.focus_ring(), t.background(), 3},
            {"focus ring on a card", t.focus_ring(), card, 3},
            {"focus ring on the track", t.focus_ring(), t.track(), 3},
            {"focus ring on a dialog", t.focus_ring(), t.raised(), 3},
        };
        // Failures are collected, not checked one by one, so a single run lists every pair that
        // falls short in this palette.
        QStringList failed;
        for (const auto& p : pairs)
            if (ratio(p.fore, p.back) < p.least)
                failed << QStringLiteral("%1: %2:1 (%3 on %4)")
                              .arg(QLatin1String(p.what))
                              .arg(ratio(p.fore, p.back), 0, 'f', 2)
                              .arg(p.fore.name(), p.back.name());
        // Every mark's badge and every marker, as small text on a card.
        const QVariantMap badges = t.badges();
        // An empty map would let the loop below pass without having compared anything.
        QVERIFY(!badges.isEmpty());
        // The key serves as the name in the message, so a badge added to the theme is covered
        // without a change here.
        for (auto it = badges.cbegin(); it != badges.cend(); ++it) {
            const QColor fore = it.value().value<QColor>();
            if (ratio(fore, card) < 4.5)
                failed << QStringLiteral("%1 badge on a card: %2:1 (%3 on %4)")
                              .arg(it.key())
                              .arg(ratio(fore, card), 0, 'f', 2)
                              .arg(fore.name(), card.name());
        }
        // Fails with all collected lines at once, each giving the measured ratio and both colours.
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
    }
};

// The application object exists before the test asks for the theme and its QPalette. The value
// returned is the number of failed checks, so 0 means success.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ContrastTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_contrast.moc"
