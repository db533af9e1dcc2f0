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


def test_uniaxial_stress_example(run_python, tmp_path):
    done = run_python(str(EXAMPLES / "uniaxial_stress.py"))
    assert "all checks passed" in done.stdout
    assert done.stdout.count("PASS ") == 6 and "FAIL" not in done.stdout
    picture = (tmp_path / "uniaxial_stress.png").read_bytes()
    assert picture.startswith(b"\x89PNG\r\n\x1a\n") and len(picture) > 10000
    table = (tmp_path / "uniaxial_stress.res").read_text().splitlines()
    assert table[0].split() == ["#", "time", "eps11", "eps22", "gamma12", "kappa11", "kappa22", "kappa12",
                                "gamma13", "gamma23", "N11", "N22", "N12", "M11", "M22", "M12", "Q13", "Q23"]
    assert len(table) == 102
