"""pip install from the checkout into a fresh virtual environment, as a user does it: the package
imports from outside the source tree, finds the plug-in inside itself, gives the build tree's
answers, and pip uninstall leaves nothing behind; the source tree gains no file."""
import os
import pathlib
import subprocess
import sys

import numpy as np

import plenarix
from conftest import ROOT, bits

CODE = """
import sys
import numpy as np
import plenarix
print(plenarix.__file__)
print(plenarix.loaded_file('Plenarix') or '-')
s = plenarix.section('Plenarix', 7, 30, 12, 0.25, 5, 0.2, 2.4)
s.trial([1e-3, -2e-4, 3e-4, 1e-2, -7e-3, 2e-3, 4e-4, -1e-4])
print(plenarix.loaded_file('Plenarix'))
print(np.concatenate([s.resultant(), s.tangent().ravel()]).tobytes().hex())
m = plenarix.model()
m.rectangle("strip", 7, [0, 0, 4, 0, 4, 1, 0, 1], 2, 1)
m.fix("strip.left", "xy")
m.traction("strip.right", 1.5, 0.0)
m.solve()
print(m.displacement(3).tobytes().hex())
maps = open("/proc/self/maps").read().split()
print(" ".join(sorted({word for word in maps if word.endswith("libzdx_analysis.so")})))
"""


def listing():
    """What git sees changed or new in the source tree (build/ is ignored), or None outside a
    git checkout."""
    done = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--untracked-files=all"],
                          capture_output=True, text=True)
    return sorted(done.stdout.splitlines()) if done.returncode == 0 else None


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, timeout=1200, **options)
    assert done.returncode == 0, " ".join(map(str, command)) + "\n" + done.stdout + done.stderr
    return done


def test_pip_install_into_a_fresh_environment_and_uninstall(tmp_path):
    before = listing()
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
    python = venv / "bin" / "python"
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZDX_PLUGIN_PATH")}
    # The build folder of this test run: pip builds there with the project's CMake.
    environment["PLENARIX_BUILD_DIR"] = os.environ["PLENARIX_BUILD_DIR"]
    run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", str(ROOT)], cwd=tmp_path,
        env=environment)

    site = pathlib.Path(run([str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                            env=environment).stdout.strip())
    done = run([str(python), "-c", CODE], cwd=tmp_path, env=environment)
    module, before_section, plugin, answers, displacement, analysis = done.stdout.split()
    assert pathlib.Path(module) == site / "plenarix" / "__init__.py"
    assert before_section == "-"
    assert pathlib.Path(plugin) == site / "plenarix" / "zendrix" / "libPlenarix.so"
    # The same bits as the module of the build tree.
    s = plenarix.section("Plenarix", 7, 30, 12, 0.25, 5, 0.2, 2.4)
    s.trial([1e-3, -2e-4, 3e-4, 1e-2, -7e-3, 2e-3, 4e-4, -1e-4])
    expected = np.concatenate([s.resultant(), s.tangent().ravel()])
    np.testing.assert_array_equal(bits(np.frombuffer(bytes.fromhex(answers), dtype=np.float64)), bits(expected))
    assert (site / "plenarix" / "py.typed").exists() and (site / "plenarix" / "__init__.pyi").exists()
    # The analysis library of a model comes from inside the package too, and answers as the build
    # tree's does.
    assert pathlib.Path(analysis) == site / "plenarix" / "libzdx_analysis.so"
    m = plenarix.model()
    m.clear()
    m.rectangle("strip", 7, [0, 0, 4, 0, 4, 1, 0, 1], 2, 1)
    m.fix("strip.left", "xy")
    m.traction("strip.right", 1.5, 0.0)
    m.solve()
    np.testing.assert_array_equal(bits(np.frombuffer(bytes.fromhex(displacement), dtype=np.float64)),
                                  bits(m.displacement(3)))
    m.clear()

    run([str(python), "-m", "pip", "uninstall", "--yes", "plenarix"], cwd=tmp_path, env=environment)
    assert sorted(p.name for p in site.iterdir() if p.name.lower().startswith("plenarix")) == []
    assert listing() == before
