"""The modal and transient analyses, the load steps and the single .vtu file of a divided model
under mpirun: the frequencies, the mass-normalised shapes at nodes, the tip's motion and the
kinetic energy, the step results, and every file of the mode, motion and step series read back
with meshio equal those of one process to 1e-8 relative (up to the order of points and cells);
each process count factorises once, process 0 lists the series, and no process comes to hold the
whole model (dynamics.tcl checks each process's share after every command).

Usage: check_dynamics.py ZDXHOST PROCESSES MPIRUN... NUMPROC_FLAG
"""
import os
import subprocess
import sys
import tempfile

zdxhost, processes, *mpirun = sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "dynamics.tcl")
sys.path.insert(0, HERE)
import samegrid  # noqa: E402


def run(kind, launcher, work):
    os.mkdir(work)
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
    files = sorted(f for f in os.listdir(work) if f.endswith(".vtu") or f.endswith(".pvd") or f.endswith(".png"))
    states = len([f for f in files if f.startswith("plate_0")])
    if rows != 31 or states != 31 or "plate.pvd" not in files:
        sys.exit(f"{' '.join(launcher)}: {rows} rows and {states} states written, not 31 of each")
    with open(os.path.join(work, "plate.png"), "rb") as picture:
        if picture.read(8) != b"\x89PNG\r\n\x1a\n":
            sys.exit(f"{' '.join(launcher)}: plate.png is not a PNG picture")
    return values, files


failures = 0
with tempfile.TemporaryDirectory() as work:
    for kind in ("quad", "tri"):
        one, one_files = run(kind, [], os.path.join(work, f"one_{kind}"))
        many, many_files = run(kind, [*mpirun, processes], os.path.join(work, f"many_{kind}"))
        for name in ("frequencies", "shape", "ux", "uy", "kinetic", "steps", "damped"):
            scale = max(abs(v) for v in one[name])
            worst = max(abs(a - b) for a, b in zip(one[name], many[name]))
            if len(one[name]) != len(many[name]) or worst > 1e-8 * scale:
                print(f"{kind}: {name} on {processes} processes differs by {worst:.3g} (of {scale:.3g})")
                failures += 1
        if many["factorisations"] != [1.0]:
            print(f"{kind}: {processes} processes factorised {many['factorisations']} times")
            failures += 1
        # The same files, each one file (no pieces, nothing left over), with the same contents.
        if one_files != many_files:
            print(f"{kind}: {processes} processes wrote {many_files}, one process {one_files}")
            failures += 1
        for name in (f for f in one_files if f.endswith(".vtu")):
            try:
                worst = samegrid.differences(os.path.join(work, f"one_{kind}", name),
                                             os.path.join(work, f"many_{kind}", name))
            except (AssertionError, OSError) as wrong:
                print(f"{kind}: {name}: {wrong}")
                failures += 1
                continue
            for field, difference in worst.items():
                if difference > 1e-8:
                    print(f"{kind}: {name}: {field} on {processes} processes differs by {difference:.3g}")
                    failures += 1
        for series in ("modes.pvd", "plate.pvd", "steps.pvd"):
            with open(os.path.join(work, f"one_{kind}", series)) as a, \
                 open(os.path.join(work, f"many_{kind}", series)) as b:
                if a.read() != b.read():
                    print(f"{kind}: {series} on {processes} processes lists other states")
                    failures += 1
        print(f"{kind}: first frequency {one['frequencies'][0]!r} Hz on 1 process, "
              f"{many['frequencies'][0]!r} Hz on {processes}; {len(one_files)} files compared")
sys.exit(1 if failures else 0)
