"""The peer of bench/membrane_dynamics.tcl's modes: the 10 lowest frequencies of the same
cantilevered plate (NX x NY bilinear quadrilaterals, orthotropic plane stress, consistent mass,
left edge held) by DOLFINx and slepc4py with the same method (Krylov-Schur, shift-and-invert about
0 through MUMPS's Cholesky factorisation), timed from the assembly to the eigenpairs, the fastest
and the median of REPEAT runs. The frequencies are those of the same discretisation, so they agree
with zdxhost's to the solvers' rounding.

Usage: /usr/bin/python3 bench/dolfinx_modes.py ?NX NY? ?REPEAT?
"""
import math
import sys
import time

import numpy as np
import ufl
from dolfinx import fem, mesh
from mpi4py import MPI
from petsc4py import PETSc
from slepc4py import SLEPc

nx, ny = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) > 2 else (500, 200)
repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 3
E1, E2, NU, G, H, RHO = 181e9, 10.3e9, 0.28, 7.17e9, 0.002, 1600.0
length = nx / ny

domain = mesh.create_rectangle(MPI.COMM_WORLD, [np.array([0.0, 0.0]), np.array([length, 1.0])], [nx, ny],
                               cell_type=mesh.CellType.quadrilateral)
V = fem.VectorFunctionSpace(domain, ("Lagrange", 1))
u, v = ufl.TrialFunction(V), ufl.TestFunction(V)
nu21 = NU * E2 / E1
q11, q22 = E1 / (1 - NU * nu21), E2 / (1 - NU * nu21)
Q = ufl.as_matrix([[q11 * H, nu21 * q11 * H, 0], [nu21 * q11 * H, q22 * H, 0], [0, 0, G * H]])


def strain(w):
    e = ufl.sym(ufl.grad(w))
    return ufl.as_vector([e[0, 0], e[1, 1], 2 * e[0, 1]])


stiffness = fem.form(ufl.dot(Q * strain(u), strain(v)) * ufl.dx(metadata={"quadrature_degree": 2}))
mass = fem.form(RHO * H * ufl.dot(u, v) * ufl.dx(metadata={"quadrature_degree": 3}))
left = fem.locate_dofs_geometrical(V, lambda x: np.isclose(x[0], 0.0))
held = fem.dirichletbc(np.zeros(2, dtype=PETSc.ScalarType), left, V)


def solve():
    K = fem.petsc.assemble_matrix(stiffness, bcs=[held], diagonal=1.0)
    K.assemble()
    # The held unknowns get a mass of zero: their eigenvalues are infinite, far from the shift.
    M = fem.petsc.assemble_matrix(mass, bcs=[held], diagonal=0.0)
    M.assemble()
    eps = SLEPc.EPS().create(domain.comm)
    eps.setOperators(K, M)
    eps.setProblemType(SLEPc.EPS.ProblemType.GHEP)
    eps.setType(SLEPc.EPS.Type.KRYLOVSCHUR)
    eps.setDimensions(10)
    eps.setWhichEigenpairs(SLEPc.EPS.Which.TARGET_MAGNITUDE)
    eps.setTarget(0.0)
    eps.setTolerances(1e-12)
    st = eps.getST()
    st.setType(SLEPc.ST.Type.SINVERT)
    ksp = st.getKSP()
    ksp.setType("preonly")
    ksp.getPC().setType("cholesky")
    ksp.getPC().setFactorSolverType("mumps")
    eps.solve()
    values = sorted(eps.getEigenvalue(i).real for i in range(eps.getConverged()))[:10]
    return [math.sqrt(x) / (2 * math.pi) for x in values]


times = []
for _ in range(repeat):
    began = time.perf_counter()
    frequencies = solve()
    times.append(time.perf_counter() - began)
times.sort()
with open("/proc/loadavg") as load:
    print(f"DOLFINx {nx * ny} elements; load {load.read().split()[0]}")
print(f"10 modes (DOLFINx + slepc4py)  min {times[0]:.4f} s  median {times[len(times) // 2]:.4f} s  "
      f"max {times[-1]:.4f} s")
print(f"  lowest frequencies (Hz): {' '.join(repr(f) for f in frequencies[:3])} ...")
