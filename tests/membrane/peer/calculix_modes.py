"""The first five in-plane modes of a cantilevered orthotropic membrane, from zdxhost and from
CalculiX (*FREQUENCY) on the same mesh of 4-node quadrilaterals.

CalculiX's plane-stress elements become bricks whose thickness is free to change, which stiffens
them by up to 3% against the membrane's plane stress; its plane-strain elements (CPE4, bricks held
to eps33 = 0) with the orthotropic plane-stress stiffness of the section as their elastic constants
(D1111 = Q11, D1122 = Q12, D2222 = Q22, D1212 = G) have the membrane's in-plane stiffness exactly,
and the same bilinear shape functions, 2 x 2 Gauss points in the plane and consistent mass. The
frequencies then agree to the seven digits CalculiX prints. The input is written here; the test is
skipped (exit code 77) where ccx is not installed.

Usage: calculix_modes.py ZDXHOST
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ZDXHOST = sys.argv[1]
E1, E2, NU, G, H, RHO = 181e9, 10.3e9, 0.28, 7.17e9, 0.002, 1600.0
L, W, NX, NY = 0.5, 0.1, 20, 4
MODES = 5


def mesh():
    nodes = {}
    for j in range(NY + 1):
        for i in range(NX + 1):
            nodes[1 + i + j * (NX + 1)] = (L * i / NX, W * j / NY)
    elements = {}
    for j in range(NY):
        for i in range(NX):
            a = 1 + i + j * (NX + 1)
            elements[1 + i + j * NX] = (a, a + 1, a + NX + 2, a + NX + 1)
    left = [tag for tag, (x, _) in nodes.items() if x == 0.0]
    return nodes, elements, left


def calculix_input(nodes, elements, left):
    nu21 = NU * E2 / E1
    q11 = E1 / (1 - NU * nu21)
    q22 = E2 / (1 - NU * nu21)
    q12 = nu21 * q11
    lines = ["*HEADING", "cantilevered orthotropic membrane, plane stress stiffness on plane strain elements",
             "*NODE, NSET=NALL"]
    lines += [f"{tag}, {x!r}, {y!r}" for tag, (x, y) in nodes.items()]
    lines.append("*ELEMENT, TYPE=CPE4, ELSET=EALL")
    lines += [f"{tag}, {a}, {b}, {c}, {d}" for tag, (a, b, c, d) in elements.items()]
    lines.append("*NSET, NSET=LEFT")
    lines += [f"{tag}," for tag in left]
    lines += ["*BOUNDARY", "LEFT, 1, 2",
              "*MATERIAL, NAME=PLY",
              "*ELASTIC, TYPE=ORTHO",
              # D1111 D1122 D2222 D1133 D2233 D3333 D1212 D1313 / D2323: the out-of-plane ones do
              # not enter the in-plane stresses of elements held to eps33 = 0.
              f"{q11!r}, {q12!r}, {q22!r}, 0., 0., {E2!r}, {G!r}, {G!r}",
              f"{G!r}, 0.",
              "*DENSITY", f"{RHO!r}",
              "*SOLID SECTION, ELSET=EALL, MATERIAL=PLY", f"{H!r}",
              "*STEP", "*FREQUENCY", f"{MODES}", "*END STEP"]
    return "\n".join(lines) + "\n"


def zdxhost_script(nodes, elements, left):
    lines = [f"section Plenarix 1 {E1!r} {E2!r} {NU!r} {G!r} {H!r} {RHO!r}"]
    lines += [f"model node {tag} {x!r} {y!r}" for tag, (x, y) in nodes.items()]
    lines += [f"model element quad {tag} 1 {{{a} {b} {c} {d}}}" for tag, (a, b, c, d) in elements.items()]
    lines.append(f"model fix {{{' '.join(str(t) for t in left)}}} xy")
    lines.append(f"foreach f [model modes {MODES}] {{ puts [format %.17g $f] }}")
    return "\n".join(lines) + "\n"


def calculix_frequencies(dat):
    # "E I G E N V A L U E   O U T P U T", then rows: mode, eigenvalue, rad/time, cycles/time, ...
    text = open(dat).read()
    block = text[text.index("E I G E N V A L U E   O U T P U T"):]
    rows = re.findall(r"^\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", block, re.MULTILINE)
    found = {}
    for mode, _, _, cycles, _ in rows:
        found.setdefault(int(mode), cycles)
    return [found[k] for k in range(1, MODES + 1)]


def main():
    if shutil.which("ccx") is None:
        print("ccx (CalculiX) is not installed: skipped")
        return 77
    nodes, elements, left = mesh()
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "cantilever.inp"), "w") as f:
            f.write(calculix_input(nodes, elements, left))
        with open(os.path.join(work, "cantilever.tcl"), "w") as f:
            f.write(zdxhost_script(nodes, elements, left))
        done = subprocess.run(["ccx", "-i", "cantilever"], cwd=work, capture_output=True, text=True, timeout=600,
                              env=dict(os.environ, OMP_NUM_THREADS="1"))
        if done.returncode != 0:
            print(done.stdout[-3000:], done.stderr[-3000:])
            return 1
        peer = calculix_frequencies(os.path.join(work, "cantilever.dat"))
        ours = subprocess.run([ZDXHOST, "-q", "cantilever.tcl"], cwd=work, capture_output=True, text=True,
                              timeout=600)
        if ours.returncode != 0:
            print(ours.stdout, ours.stderr)
            return 1
        mine = [float(w) for w in ours.stdout.split()]
    failures = 0
    for k, (printed, value) in enumerate(zip(peer, mine), start=1):
        # CalculiX prints 7 significant digits (0.1234567E+04): agreement to its last digit.
        digits = len(printed.split("E")[0].split(".")[1])
        reference = float(printed)
        exponent = int(printed.split("E")[1])
        half_unit = 0.5 * 10.0 ** (exponent - digits)
        ok = abs(value - reference) <= half_unit * 1.0000001 + 1e-12 * abs(reference)
        print(f"mode {k}: zdxhost {value:.10g} Hz, CalculiX {printed} Hz{'' if ok else '  DIFFERENT'}")
        failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
