"""The analysis is loaded when first used: a program that never builds a model maps none of PETSc,
MPI and Gmsh, in either front end; its first model maps them (so the check sees what it looks for)."""
import os
import subprocess
import sys

import pytest

HEAVY = ("libpetsc", "libmpi", "libgmsh")

# Each front end prints the libraries it maps before and after its first model, a line each.
PYTHON = """
import plenarix
def mapped():
    text = open("/proc/self/maps").read()
    return " ".join(name for name in %r if name in text) or "none"
print(mapped())
plenarix.model().node(1, 0.0, 0.0)
print(mapped())
""" % (HEAVY,)

TCL = """
proc mapped {} {
    set f [open /proc/self/maps]
    set text [read $f]
    close $f
    set found {}
    foreach name {%s} { if {[string first $name $text] >= 0} { lappend found $name } }
    if {$found eq {}} { return none }
    return [join $found " "]
}
puts [mapped]
model node 1 0.0 0.0
puts [mapped]
""" % " ".join(HEAVY)


def run_python(tmp_path):
    return subprocess.run([sys.executable, "-c", PYTHON], cwd=tmp_path, capture_output=True, text=True,
                          timeout=120)


def run_zdxhost(tmp_path):
    program = os.environ.get("ZDXHOST")
    if not program:
        pytest.skip("ZDXHOST (the built zdxhost) is not set")
    script = tmp_path / "maps.tcl"
    script.write_text(TCL)
    # A sanitizer runtime preloaded for this interpreter is not for zdxhost, which carries its own.
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([program, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                          env=environment)


@pytest.mark.parametrize("run", [run_python, run_zdxhost], ids=["python", "zdxhost"])
def test_petsc_mpi_and_gmsh_wait_for_the_first_model(tmp_path, run):
    done = run(tmp_path)
    assert done.returncode == 0, done.stderr
    before, after = done.stdout.split("\n")[:2]
    assert before == "none"
    assert after.split() == list(HEAVY)


def test_a_missing_analysis_library_fails_the_first_model_command_by_name(tmp_path):
    # The installed variant of the built zdxhost looks only beside its installation (../lib), where
    # nothing is installed: its first model command fails with the loader's reason, and the
    # commands before it ran.
    program = os.environ.get("ZDXHOST")
    if not program:
        pytest.skip("ZDXHOST (the built zdxhost) is not set")
    installed = os.path.join(os.path.dirname(program), "install", "zdxhost")
    script = tmp_path / "model.tcl"
    script.write_text('puts "before"\nif {[catch {model node 1 0 0} message]} { puts $message }\n')
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([installed, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                          env=environment)
    assert done.returncode == 0, done.stderr
    before, message = done.stdout.split("\n")[:2]
    assert before == "before"
    library = os.path.normpath(os.path.join(os.path.dirname(installed), "..", "lib", "libzdx_analysis.so"))
    assert message.startswith('model node: cannot load the analysis library "%s": ' % library), message
