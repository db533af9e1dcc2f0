#!/usr/bin/env python3
"""10^5 random membrane deformations evaluated in one call, checked against the closed-form
membrane stiffness of an orthotropic plate in plane stress.

    python3 batch.py

With the module built but not installed: build/main/python3-plenarix examples/batch.py
"""
import sys
import time

import numpy as np

import plenarix

E1, E2, nu, G, h, rho = 30.0, 12.0, 0.25, 5.0, 0.2, 2.4
section = plenarix.section("Plenarix", 1, E1, E2, nu, G, h, rho)

# Membrane strains (components 0 to 2) up to 1e-3; no curvature, no transverse shear.
count = 100_000
rng = np.random.default_rng(2026)
deformations = np.zeros((count, 8))
deformations[:, :3] = rng.uniform(-1e-3, 1e-3, size=(count, 3))

# The fastest of three calls: the first also pays for the fresh pages of its 51 MB of tangents.
seconds = float("inf")
for _ in range(3):
    start = time.perf_counter()
    resultants, tangents = section.evaluate(deformations, tangents=True)
    seconds = min(seconds, time.perf_counter() - start)
print(f"{count} membrane deformations: resultants {resultants.shape}, tangents {tangents.shape}, "
      f"{seconds * 1e9 / count:.0f} ns per point")

# The closed form: nu21 = nu E2 / E1; A = h [[E1, nu E2, 0], [nu E2, E2, 0], [0, 0, G (1 - nu nu21)]]
# / (1 - nu nu21), the membrane stiffness; N = A e.
nu21 = nu * E2 / E1
denominator = 1.0 - nu * nu21
A = h * np.array([[E1 / denominator, nu * E2 / denominator, 0.0],
                  [nu * E2 / denominator, E2 / denominator, 0.0],
                  [0.0, 0.0, G]])
expected = deformations[:, :3] @ A.T

scale = np.abs(expected).max()
force_error = np.abs(resultants[:, :3] - expected).max() / scale
stiffness_error = np.abs(tangents[:, :3, :3] - A).max() / np.abs(A).max()
print(f"largest difference from N = A e: {force_error:.2e} of the largest force; "
      f"from A in the tangents: {stiffness_error:.2e}")
others_zero = np.all(resultants[:, 3:] == 0.0)
print("bending and transverse-shear resultants all zero:", bool(others_zero))

if force_error > 1e-13 or stiffness_error > 1e-14 or not others_zero:
    print("the batch does NOT agree with the closed form", file=sys.stderr)
    sys.exit(1)
print("all rows agree with the closed form")
