"""The modal and transient analyses under mpirun: the frequencies, the mass-normalised shape, the
tip's motion and the kinetic energy of runs on several processes equal those of one process to
1e-8 relative, each process count factorises once, and process 0 writes the files whole.

Usage: check_dynamics.py ZDXHOST PROCESSES MPIRUN... NUMPROC_FLAG
"""
import os
import subprocess
import sys
import tempfile

zdxhost, processes, *mpirun = sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "dynamics.tcl")


def run(kind, launcher):
    with tempfile.TemporaryDirectory() as work:
        done = subprocess.run([*launcher, zdxhost, "-q", SCRIPT, kind], cwd=work, capture_output=True, text=True,
                              timeout=300)
        if done.returncode != 0:
            sys.exit(f"{' '.join(launcher)} zdxhost failed:\n{done.stdout}\n{done.stderr}")
        values = {}
        for line in done.stdout.splitlines():
            name, *numbers = line.split()
            values[name] = [float(w) for w in numbers]
        with open(os.path.join(work, "plate.txt")) as table:
            rows = len(table.read().splitlines()) - 1
        states = len([f for f in os.listdir(work) if f.startswith("plate_") and f.endswith(".vtu")])
        if rows != 31 or states != 31 or not os.path.exists(os.path.join(work, "plate.pvd")):
            sys.exit(f"{' '.join(launcher)}: {rows} rows and {states} states written, not 31 of each")
        return values


failures = 0
for kind in ("quad", "tri"):
    one = run(kind, [])
    many = run(kind, [*mpirun, processes])
    for name in ("frequencies", "shape", "uy", "kinetic"):
        scale = max(abs(v) for v in one[name])
        worst = max(abs(a - b) for a, b in zip(one[name], many[name]))
        if len(one[name]) != len(many[name]) or worst > 1e-8 * scale:
            print(f"{kind}: {name} on {processes} processes differs by {worst:.3g} (of {scale:.3g})")
            failures += 1
    if many["factorisations"] != [1.0]:
        print(f"{kind}: {processes} processes factorised {many['factorisations']} times")
        failures += 1
    print(f"{kind}: first frequency {one['frequencies'][0]!r} Hz on 1 process, "
          f"{many['frequencies'][0]!r} Hz on {processes}")
sys.exit(1 if failures else 0)
