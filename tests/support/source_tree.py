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
