#!/usr/bin/env python3
"""The error-type check over small source trees: what it finds, with file and line, and what it lets pass.

Usage: check_error_types_cases.py PATH_TO_check_error_types.py
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from source_tree import check_cases, run_check  # noqa: E402

CHECK = None


def run(files: dict[str, str]) -> tuple[int, list[str]]:
    code, lines = run_check(CHECK, files)
    return code, [line.split(" (")[0] for line in lines]


class Cases(unittest.TestCase):
    def test_finds_each_bare_error_at_its_line(self):
        cases = [
            ("a text", {"core/config.h": "#pragma once\nResult<uint64_t, std::string> parse_size(std::string_view t);\n"},
             ["core/config.h:2: the error of Result is a bare text"]),
            ("an ErrorKind in a source, qualified",
             {"core/clean/remove.cpp": "\n\nqorv::Result<DirSize, qorv::ErrorKind> dir_size(int fd) {\n}\n"},
             ["core/clean/remove.cpp:3: the error of Result is a bare ErrorKind"]),
            ("an errno as a number, the value a template of its own",
             {"core/fs.h": "Result<std::pair<UniqueFd, std::string>, int> open_it();\n"},
             ["core/fs.h:1: the error of Result is a bare number"]),
            ("a flag spread over lines",
             {"gui/app/prefs.cpp": "auto f = []() -> Result<Ok,\n                          bool> {\n};\n"},
             ["gui/app/prefs.cpp:1: the error of Result is a bare flag"]),
            ("a text as a view and as a pointer",
             {"core/a.h": "Result<int, std::string_view> a();\nResult<int, const char *> b();\n"},
             ["core/a.h:1: the error of Result is a bare text", "core/a.h:2: the error of Result is a bare text"]),
        ]
        check_cases(self, run, cases)

    def test_lets_pass(self):
        cases = [
            ("a system error and domain errors",
             {"core/fs.h": "Result<std::string, SysError> read_all(int fd);\nResult<Config, ConfigError> parse();\n"
              "Result<std::vector<std::string>, GlobError> g();\n"}),
            ("a text or a number as the value",
             {"core/fs.h": "Result<std::string, SysError> read_link();\nResult<int, SysError> count();\n"}),
            ("comments and strings are no code",
             {"core/a.cpp": '// Result<int, std::string> was the old shape\nconst char* s = "Result<int, int>";\n'
              "/* Result<Ok, bool>\n */\n"}),
            ("a name that ends in Result is another template",
             {"core/job.h": "template <class T>\nusing JobResult = Result<T, JobError>;\nDevResult<int, int> x;\n"}),
            ("the tests are not read", {"tests/core/test_a.cpp": "Result<int, std::string> r;\n"}),
        ]
        check_cases(self, run, cases)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
