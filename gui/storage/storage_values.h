// The typed values the storage screen's QML reads: the enums of the view and colour switches, the
// legend and the context menu's actions, each value that of its Qt-free counterpart, and the rows of
// the breadcrumb, the colouring menu, the legend and the context menu.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "gui/app/state.h"
#include "gui/app/storage/menu.h"
#include "gui/app/storage/mode_state.h"
#include "gui/app/storage/screen.h"

namespace qorv {

// Gives QML names for the enums; no object of it can be created there. An enumerator added here
// needs the same number in its Qt-free counterpart and its own assert below.
class StorageValues : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holds the storage screen's enums only.")

public:
    enum class View { Sunburst = 0, Treemap = 1 };
    Q_ENUM(View)
    enum class Colors { Structure = 0, FileType = 1, Findings = 2 };
    Q_ENUM(Colors)
    enum class Legend { NoLegend = 0, TypeLegend = 1, FindingsLegend = 2 };
    Q_ENUM(Legend)
    enum class Action { Separator = 0, ZoomIn = 1, ZoomOut = 2, RevealOther = 3, CopyPath = 4, Rescan = 5, Trash = 6 };
    Q_ENUM(Action)
};

// One line for each enumerator: renumbering either side stops the build instead of making the
// casts below pick a wrong value. A new enumerator is covered once it has its line here.
static_assert(int(StorageValues::View::Sunburst) == int(ViewMode::Sunburst));
static_assert(int(StorageValues::View::Treemap) == int(ViewMode::Treemap));
static_assert(int(StorageValues::Colors::Structure) == int(ColorMode::Structure));
static_assert(int(StorageValues::Colors::FileType) == int(ColorMode::FileType));
static_assert(int(StorageValues::Colors::Findings) == int(ColorMode::Findings));
static_assert(int(StorageValues::Legend::NoLegend) == int(LegendKind::None));
static_assert(int(StorageValues::Legend::TypeLegend) == int(LegendKind::FileTypes));
static_assert(int(StorageValues::Legend::FindingsLegend) == int(LegendKind::Findings));
static_assert(int(StorageValues::Action::Separator) == int(MenuAction::Separator));
static_assert(int(StorageValues::Action::ZoomIn) == int(MenuAction::ZoomIn));
static_assert(int(StorageValues::Action::ZoomOut) == int(MenuAction::ZoomOut));
static_assert(int(StorageValues::Action::RevealOther) == int(MenuAction::RevealOther));
static_assert(int(StorageValues::Action::CopyPath) == int(MenuAction::CopyPath));
static_assert(int(StorageValues::Action::Rescan) == int(MenuAction::Rescan));
static_assert(int(StorageValues::Action::Trash) == int(MenuAction::Trash));

// The asserts above make these casts exact.
constexpr StorageValues::View view_value(ViewMode m) { return static_cast<StorageValues::View>(m); }
constexpr StorageValues::Colors colors_value(ColorMode m) { return static_cast<StorageValues::Colors>(m); }
constexpr StorageValues::Legend legend_value(LegendKind k) { return static_cast<StorageValues::Legend>(k); }
constexpr StorageValues::Action action_value(MenuAction a) { return static_cast<StorageValues::Action>(a); }
// The one conversion that goes back from QML's value: a chosen Rescan arrives as 5 and becomes
// MenuAction::Rescan, also 5.
constexpr MenuAction menu_action(StorageValues::Action a) { return static_cast<MenuAction>(a); }

// One step of the breadcrumb. The defaults describe a crumb that leads nowhere: node -1, not
// enabled.
struct StorageCrumbValue {
    // Q_GADGET leaves the access private, so the public section below is needed for the members to
    // be set with braces from outside.
    Q_GADGET
    QML_VALUE_TYPE(storageCrumb)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(int node MEMBER node)  // -1 for the ellipsis
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    QString text;
    int node = -1;
    bool enabled = false;
    // The bar's own comparison reaches its crumbs through this, so a field left out of it would
    // change without a notice to QML.
    bool operator==(const StorageCrumbValue&) const = default;
};

// One colouring the menu offers: the translated text and the value QML hands back to
// set_color_mode().
struct ColorChoiceValue {
    Q_GADGET
    QML_VALUE_TYPE(colorChoice)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(qorv::StorageValues::Colors value MEMBER value)

public:
    QString text;
    StorageValues::Colors value = StorageValues::Colors::Structure;
    bool operator==(const ColorChoiceValue&) const = default;
};

struct LegendItemValue {
    Q_GADGET
    QML_VALUE_TYPE(legendItem)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString detail MEMBER detail)

public:
    QColor color;
    QString text, detail;
    // The colour takes part, so a legend whose texts stay the same still counts as changed when
    // its colours do.
    bool operator==(const LegendItemValue&) const = default;
};

// An entry of the context menu other than a separator, at its position among all of them.
struct StorageMenuEntry {
    Q_GADGET
    QML_VALUE_TYPE(storageMenuEntry)
    Q_PROPERTY(int position MEMBER position)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(qorv::StorageValues::Action action MEMBER action)
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    // Counts separators too. For zoom in, separator, copy path the positions are 0, 1 and 2: the
    // entries keep 0 and 2, and the separator list holds 1.
    int position = 0;
    QString text;
    // Separators pass through this type as well, between menu_entries() and open_menu(), which
    // sorts them out.
    StorageValues::Action action = StorageValues::Action::Separator;
    bool enabled = true;
    bool operator==(const StorageMenuEntry&) const = default;
};

}  // namespace qorv
