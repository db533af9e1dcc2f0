"""The package as a user meets it: the launcher the build writes, the error another interpreter
gets, where the plug-ins' binding lines go (plugin_log), and the host's warnings as Python
warnings."""
import os
import pathlib
import subprocess
import sys

import pytest

import plenarix

BINDING = ["global pointers passed", "pointer:   ", "points to: ", "Plenarix called from user dll"]


def binding_lines(text):
    """The four lines a plug-in writes when it is bound and makes its first section."""
    return [line for line in text.splitlines() if any(line.startswith(start) for start in BINDING)]


FIRST_SECTION = "import plenarix\n{choose}\nplenarix.section('Plenarix', 1, 30, 12, 0.25, 5, 0.2)\n{after}\n"

# (name, what chooses the log, what is printed after the first section, where the lines are)
LOGS = [
    ("default", "", "", "stderr"),
    ("off", "plenarix.plugin_log(None)", "", "nowhere"),
    ("file", "plenarix.plugin_log('plugin.log')", "", "file"),
    ("path", "import pathlib; plenarix.plugin_log(pathlib.Path('plugin.log'))", "", "file"),
    ("logger", "import logging; logging.basicConfig(stream=__import__('sys').stdout, format='%(name)s|%(message)s')\n"
               "logging.getLogger('plenarix').setLevel(logging.INFO)\n"
               "plenarix.plugin_log(logging.getLogger('plenarix'))", "", "logging"),
    ("stream", "import io; kept = io.StringIO(); plenarix.plugin_log(kept)", "print(kept.getvalue(), end='')",
     "stdout"),
]


@pytest.mark.parametrize("name, choose, after, where", LOGS, ids=[case[0] for case in LOGS])
def test_binding_lines_go_where_the_user_says(run_python, tmp_path, name, choose, after, where):
    done = run_python("-c", FIRST_SECTION.format(choose=choose, after=after))
    log = tmp_path / "plugin.log"
    found = {
        "stderr": binding_lines(done.stderr),
        "stdout": binding_lines(done.stdout),
        "file": binding_lines(log.read_text()) if log.exists() else [],
        "logging": [line.split("|", 1)[1] for line in done.stdout.splitlines() if line.startswith("plenarix|")],
    }
    for place, lines in found.items():
        if place == where:
            assert len(lines) == 4, (place, lines)
            assert lines[0] == "global pointers passed" and lines[3] == "Plenarix called from user dll"
        else:
            assert lines == [], place


def test_warnings_and_failures_still_reach_the_user_when_quiet(run_python):
    code = ("import plenarix, warnings\n"
            "plenarix.plugin_log(None)\n"
            "with warnings.catch_warnings(record=True) as caught:\n"
            "    warnings.simplefilter('always')\n"
            "    plenarix.section('Plenarix', 1, 0, 12, 0.25, 5, 0.2)\n"
            "print([(w.category.__name__, str(w.message)) for w in caught])\n"
            "try:\n    plenarix.section('Plenarix', 2, 30, 12)\n"
            "except ValueError as e:\n    print(e)\n")
    done = run_python("-c", code)
    printed = done.stdout.splitlines()
    assert printed[0] == "[('PlenarixWarning', 'section 1: E1 \"0\" is not positive')]"
    assert printed[1].startswith('section: the plug-in "Plenarix" made no section from "2 30 12"')
    # The plug-in's own warning stays on standard error; its binding lines do not appear.
    assert "WARNING insufficient arguments" in done.stderr
    assert binding_lines(done.stderr) == []


def test_a_warning_made_an_error_makes_no_section():
    # As zdxhost --strict: the warning is the failure, and the tag stays free.
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", plenarix.PlenarixWarning)
        with pytest.raises(plenarix.PlenarixWarning, match='^section 3: E1 "-1" is not positive'):
            plenarix.section("Plenarix", 3, -1, 12, 0.25, 5, 0.2)
    assert plenarix.tags() == []
    assert issubclass(plenarix.PlenarixWarning, UserWarning)


@pytest.mark.parametrize("choose, kind, message", [
    ("plenarix.section('Plenarix', 1, 30, 12, 0.25, 5, 0.2); plenarix.plugin_log('x.log')", RuntimeError,
     "plugin_log: a plug-in is bound already"),
    ("plenarix.plugin_log(42)", TypeError, "plugin_log: expected None, a path, a logging.Logger or a text stream"),
    ("plenarix.plugin_log('')", ValueError, "plugin_log: the file name is empty"),
    ("plenarix.plugin_log('no/such/folder/x.log')", FileNotFoundError, ""),
])
def test_plugin_log_refusals(run_python, tmp_path, choose, kind, message):
    code = (f"import plenarix\ntry:\n    {choose}\n"
            f"except {kind.__name__} as e:\n    print('refused', e)\n")
    done = run_python("-c", code)
    assert done.stdout.startswith("refused " + message)
    # A refused log file is neither made nor emptied.
    assert not (tmp_path / "x.log").exists()


def test_the_launcher_runs_the_interpreter_the_module_was_built_for(tmp_path):
    launcher = os.environ.get("PLENARIX_LAUNCHER")
    if not launcher:
        pytest.skip("PLENARIX_LAUNCHER (the build's python3-plenarix) is not set")
    # Another python3 first on the path, without numpy: the launcher does not use it.
    other = tmp_path / "bin"
    other.mkdir()
    (other / "python3").write_text("#!/bin/sh\necho 'not this interpreter' >&2\nexit 9\n")
    (other / "python3").chmod(0o755)
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PATH"] = f"{other}:{environment.get('PATH', '')}"
    done = subprocess.run([launcher, "-c", "import sys, plenarix; print(sys.executable); print(plenarix.__file__)"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=120, env=environment)
    assert done.returncode == 0, done.stderr
    executable, module = done.stdout.splitlines()
    assert executable == sys.executable
    assert pathlib.Path(module).parent == pathlib.Path(plenarix.__file__).parent


def test_another_interpreter_gets_one_error_naming_the_right_one(tmp_path):
    # A virtual environment without the system's packages: the same Python, but no numpy.
    venv = tmp_path / "bare"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True, timeout=300)
    done = subprocess.run([str(venv / "bin" / "python"), "-c", "import plenarix"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith(f"ImportError: plenarix was built for the Python at {sys.executable} "), last
    assert "it has no numpy" in last and f"Run it with {sys.executable}" in last
    # One error: no chained exceptions before it.
    assert "During handling" not in done.stderr and "direct cause" not in done.stderr
