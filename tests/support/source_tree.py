"""A source check run over a small source tree written from a table of files, for the checks' own cases."""

import subprocess
import sys
import tempfile
from pathlib import Path


def run_check(check: str, files: dict[str, str]) -> tuple[int, list[str]]:
    """Writes `files` (path below the root: text) into a fresh root, runs `check` on it: its exit code and
    the lines it printed."""
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        for rel, text in files.items():
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, check, str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


def check_cases(test, run, cases) -> None:
    """Runs each case of the table, (what, files) or (what, files, lines), as a subtest of `test`: `run`
    over the files prints the lines and exits 1, or, for a case without lines, prints nothing and exits 0."""
    for what, files, *lines in cases:
        expected = lines[0] if lines else []
        with test.subTest(what):
            code, printed = run(files)
            test.assertEqual(printed, expected)
            test.assertEqual(code, 1 if expected else 0)
