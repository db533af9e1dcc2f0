"""The Python examples run as a new user runs them, each in a fresh folder; each checks its own
results against closed forms and exits with a failure when one is off."""
import os
import pathlib

import pytest

EXAMPLES = pathlib.Path(os.environ.get("PLENARIX_EXAMPLES", pathlib.Path(__file__).parents[2] / "examples"))


def test_batch_example(run_python, tmp_path):
    done = run_python(str(EXAMPLES / "batch.py"))
    assert "100000 membrane deformations" in done.stdout
    assert "agree with the closed form" in done.stdout
