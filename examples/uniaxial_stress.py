#!/usr/bin/env python3
"""Uniaxial stress on a graphite/epoxy lamina, from Python: stretched in direction 1, free in
direction 2 and in shear.

    python3 uniaxial_stress.py

eps11 goes from 0 to 0.01 in 100 steps while N22 = N12 = 0 are imposed, so that eps22 and gamma12
are solved for at every step (the point driver's history engine, as zdxhost's `history run`). The
closed-form answer from the lamina's compliance: N11 = E1·h·eps11, eps22 = −nu·eps11, gamma12 = 0.
Writes the result table uniaxial_stress.res and the plot of N11 against eps11, uniaxial_stress.png.
With the module built but not installed: build/main/python3-plenarix examples/uniaxial_stress.py
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import plenarix

E1, E2, nu, G, h = 181e9, 10.3e9, 0.28, 7.17e9, 0.002
section = plenarix.section("Plenarix", 1, E1, E2, nu, G, h)

table = section.history(times="0 1 in 100", deformation={"eps11": [0, 0, 1, 0.01]},
                        resultant={"N22": 0, "N12": 0}, output="uniaxial_stress.res")
print(f"uniaxial: {len(table)} rows in uniaxial_stress.res; columns {', '.join(table.dtype.names)}")

failures = []


def check(name, got, expected, rel=0.0, abs_=0.0):
    error = np.abs(got - expected)
    allowed = abs_ + rel * np.abs(expected)
    worst = float(np.max(error - allowed))
    ok = worst <= 0.0
    print(f"{'PASS' if ok else 'FAIL'} {name}: largest difference {float(np.max(error)):.3g}")
    if not ok:
        failures.append(name)


eps11 = table["eps11"]
check("N11 = E1 h eps11", table["N11"], E1 * h * eps11, rel=1e-12)
check("eps22 = -nu eps11", table["eps22"], -nu * eps11, rel=1e-12)
check("gamma12 = 0", table["gamma12"], 0.0)
check("N22 = 0", table["N22"], 0.0, abs_=1e-6)
check("N12 = 0", table["N12"], 0.0, abs_=1e-6)
# The end of the history, against the number worked out by hand: 181e9 · 0.002 · 0.01.
check("N11 at the end", table["N11"][-1], 3.62e6, rel=1e-12)

figure, axes = plt.subplots(figsize=(6, 4))
axes.plot(eps11, table["N11"] / 1e6, marker=".", label="Plenarix, history engine")
axes.plot(eps11, E1 * h * eps11 / 1e6, linestyle="--", label="closed form $E_1 h \\varepsilon_{11}$")
axes.set_xlabel("$\\varepsilon_{11}$")
axes.set_ylabel("$N_{11}$ (MN/m)")
axes.set_title("Uniaxial stress, graphite/epoxy (E1 181 GPa, h 2 mm)")
axes.grid(True, alpha=0.3)
axes.legend()
figure.tight_layout()
figure.savefig("uniaxial_stress.png", dpi=100)
print("plot: uniaxial_stress.png")

if failures:
    print(f"{len(failures)} check(s) failed: {', '.join(failures)}", file=sys.stderr)
    sys.exit(1)
print("all checks passed")
