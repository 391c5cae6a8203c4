#!/usr/bin/env python3
"""The boundary check over small source trees: what it finds, with file and line, and what it lets pass.

Usage: check_boundaries_cases.py PATH_TO_check_boundaries.py
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from source_tree import check_cases, run_check  # noqa: E402

CHECK = None

# Two modes with C++ and QML, a third with QML only in a shared-looking component, a fourth with only a
# Qt folder, and the tables.
BASE = {
    "gui/app/dupes/results.h": "struct DupeResults {\n};\nusing DupeState = int;\nclass Forward;\n"
    "struct Outer {\n    struct Nested {};\n};\nstd::string files_summary(const DupeResults& r);\n"
    "inline int open(int fd) { return fd; }\n",
    "gui/trends/trend_view.h": "class TrendView {\n};\n",
    "gui/app/clean/dev_results.h": "struct DevResults {\n};\n",
    "gui/app/settings/licenses.h": "",
    "gui/dupes/dupes_view.h": "class DupesView : public QObject {\n};\n",
    "gui/clean/dev_view.h": "class DevView : public QObject {\n};\n",
    "gui/qml/dupes/SmallButton.qml": "Item {}\n",
    "gui/qml/settings/OutlineButton.qml": "Item {}\n",
    "gui/qml/shell/Badge.qml": "Item {}\n",
    "gui/qml/shell/PushButton.qml": "Item {}\n",
    "gui/qml/clean/PushButton.qml": "Item {}\n",
    "gui/modes/mode_table.cpp": '#include "gui/dupes/dupes_view.h"\n#include "gui/clean/dev_view.h"\nDupesView* d;\n',
    "gui/app/modes/states.h": '#include "gui/app/dupes/results.h"\nDupeState s;\n',
}


def run(files: dict[str, str]) -> tuple[int, list[str]]:
    return run_check(CHECK, {**BASE, **files})


class Cases(unittest.TestCase):
    def test_finds_each_crossing_at_its_line(self):
        cases = [
            ("a shared root header includes a mode's header",
             {"gui/app/state.h": '#include "core/tree.h"\n#include "gui/app/dupes/results.h"\n'},
             ['gui/app/state.h:2: includes the dupes mode\'s header "gui/app/dupes/results.h"']),
            ("the shell names a mode's type and its alias",
             {"gui/shell/app_view.cpp": "void f() {\n    DupesView* v;\n    DupeState s;\n}\n"},
             ["gui/shell/app_view.cpp:2: names the dupes mode's type DupesView",
              "gui/shell/app_view.cpp:3: names the dupes mode's type DupeState"]),
            ("the shell includes a mode's Qt header by its file name alone",
             {"gui/shell/main.cpp": '#include "dev_view.h"\n'},
             ['gui/shell/main.cpp:1: includes the clean mode\'s header "dev_view.h"']),
            ("a mode includes another mode's logic",
             {"gui/clean/dev_view.cpp": '#include "dev_view.h"\n#include "gui/app/dupes/results.h"\n'},
             ['gui/clean/dev_view.cpp:2: includes the dupes mode\'s header "gui/app/dupes/results.h"']),
            ("the shell's QML uses a component one mode alone defines",
             {"gui/qml/shell/ConfirmDialog.qml": "Item {\n    Badge {}\n    OutlineButton {}\n}\n"},
             ["gui/qml/shell/ConfirmDialog.qml:3: uses the settings mode's QML component OutlineButton"]),
            ("a mode's QML uses another mode's component",
             {"gui/qml/clean/Row.qml": "Item {\n    SmallButton {}\n}\n"},
             ["gui/qml/clean/Row.qml:2: uses the dupes mode's QML component SmallButton"]),
            ("the shell's QML names a mode's controller type",
             {"gui/qml/shell/Main.qml": "Item {\n    property DupesView dupes\n}\n"},
             ["gui/qml/shell/Main.qml:2: names the dupes mode's type DupesView"]),
            ("an include in angle brackets",
             {"gui/shell/app_view.h": "#include <QObject>\n#include <gui/app/dupes/results.h>\n"},
             ['gui/shell/app_view.h:2: includes the dupes mode\'s header "gui/app/dupes/results.h"']),
            ("the shell calls a mode's free function, plain or qualified",
             {"gui/shell/app_view.cpp": "void f() {\n    auto s = files_summary(r);\n    qorv::files_summary(r);\n}\n"},
             ["gui/shell/app_view.cpp:2: calls the dupes mode's function files_summary",
              "gui/shell/app_view.cpp:3: calls the dupes mode's function files_summary"]),
            ("a mode with only a Qt folder",
             {"gui/shell/main.cpp": '#include "gui/trends/trend_view.h"\nTrendView* t;\n'},
             ['gui/shell/main.cpp:1: includes the trends mode\'s header "gui/trends/trend_view.h"',
              "gui/shell/main.cpp:2: names the trends mode's type TrendView"]),
            ("a mode's QML casts to another mode's controller",
             {"gui/qml/clean/CleanScreen.qml": 'Item {\n    readonly property var d: x as DupesView\n}\n'},
             ["gui/qml/clean/CleanScreen.qml:2: names the dupes mode's type DupesView"]),
            ("a mode's QML takes another mode's controller singleton",
             {"gui/qml/clean/CleanScreen.qml": 'Item {\n    enabled: DupesView.state === 0\n}\n'},
             ["gui/qml/clean/CleanScreen.qml:2: names the dupes mode's type DupesView"]),
            ("another mode or the shell reads Storage's chart",
             {"gui/app/storage/mode_state.h": "struct ChartState {\n};\nChartState& chart_of(Ready& ready);\n",
              "gui/dupes/dupes_tabs.cpp": "void f() {\n    chart_of(*ready).hover = {};\n}\n",
              "gui/shell/app_view.cpp": "void g() {\n    ChartState c;\n}\n"},
             ["gui/shell/app_view.cpp:2: names the storage mode's type ChartState",
              "gui/dupes/dupes_tabs.cpp:2: calls the storage mode's function chart_of"]),
            ("a mode declares another mode's type to hold it",
             {"gui/clean/dev_view.h": "class DupesView;\nclass DevView {\n    DupesView* dupes;\n};\n"},
             ["gui/clean/dev_view.h:1: names the dupes mode's type DupesView",
              "gui/clean/dev_view.h:3: names the dupes mode's type DupesView"]),
        ]
        check_cases(self, run, cases)

    def test_lets_pass(self):
        cases = [
            ("the tables and the tests name every mode", {"tests/gui/test_x.cpp": '#include "gui/dupes/dupes_view.h"\n'}),
            ("comments and strings are no use",
             {"gui/shell/theme.cpp": '// DupesView shows it\nconst char* s = "DupeResults";\n/* DevResults\n */\n'}),
            ("a forward declaration and a nested type are not a mode's types",
             {"gui/shell/theme.h": "class Forward;\nstruct Nested {};\n"}),
            ("a mode includes its own headers and the shell's",
             {"gui/app/dupes/folders.cpp": '#include "gui/app/dupes/results.h"\n#include "gui/app/texts.h"\n',
              "gui/dupes/dupes_view.cpp": '#include "gui/dupes/dupes_view.h"\n#include "gui/shell/theme.h"\n'}),
            ("a type or a function that two modes declare is neither's",
             {"gui/app/clean/dev_results.h": "struct DevResults {\n};\nclass DupesView {\n};\n"
              "std::string files_summary(int n);\n",
              "gui/shell/app_view.cpp": "DupesView* v;\nauto s = files_summary(1);\n"}),
            ("a component that the shell or two modes define is shared",
             {"gui/qml/dupes/Row.qml": "Item {\n    PushButton {}\n    Badge {}\n}\n"}),
            ("a subfolder of the shared root is a mode's own",
             {"gui/app/dupes/trash.cpp": "DupeState s;\n"}),
            ("a member or the C library's function of a mode function's name",
             {"gui/shell/theme.h": "class Theme {\n    QString files_summary() const;\n};\n",
              "gui/shell/theme.cpp": "void g() {\n    files_summary();\n    t.open(1);\n    ::open(path, 0);\n}\n"}),
        ]
        check_cases(self, run, cases)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
