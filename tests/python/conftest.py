"""Fixtures of the Python module's tests: the module from the build tree (on PYTHONPATH, set by
the test command), a zdxhost run of a script, and an empty session for every test."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import plenarix

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(autouse=True)
def empty_session():
    """Every test starts and ends without sections: the session is one per process."""
    for tag in plenarix.tags():
        plenarix.remove(tag)
    yield
    for tag in plenarix.tags():
        plenarix.remove(tag)


@pytest.fixture
def zdxhost(tmp_path):
    """Runs a Tcl script through the built zdxhost in a fresh folder; its standard output."""
    program = os.environ.get("ZDXHOST")
    if not program:
        pytest.skip("ZDXHOST (the built zdxhost) is not set")

    def run(script):
        path = tmp_path / "case.tcl"
        path.write_text(script)
        # A sanitizer runtime preloaded for this interpreter is not for zdxhost, which carries its own.
        environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        done = subprocess.run([program, str(path)], cwd=tmp_path, capture_output=True, text=True,
                              timeout=120, env=environment)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run


@pytest.fixture
def run_python(tmp_path):
    """Runs Python code (or a file) in a fresh interpreter with the module on its path."""

    def run(*arguments, env=None, check=True):
        environment = dict(os.environ)
        environment.update(env or {})
        done = subprocess.run([sys.executable, *arguments], cwd=tmp_path, capture_output=True,
                              text=True, timeout=600, env=environment)
        if check:
            assert done.returncode == 0, done.stdout + done.stderr
        return done

    return run


def bits(values):
    """The bits of float64 values, so that signed zeros and NaNs compare exactly."""
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def word(value):
    """A double as a word both front ends read back to the same bits."""
    value = float(value)
    if np.isnan(value):
        return "-nan" if np.signbit(value) else "nan"
    return repr(value)
