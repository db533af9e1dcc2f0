"""The peer of bench/membrane_square.tcl and bench/membrane_parallel.tcl in DOLFINx 0.5 (Debian's
python3-dolfinx): the same unit square of NX x NX bilinear quadrilaterals (2 x 2 Gauss points), or
the strip of NX x NY that is 1 wide and NY / NX high, the same orthotropic plane-stress
section, clamped on the left and pulled and sheared by a uniform traction on the right, the same
solver (CG + GAMG with the three rigid-body modes, to a relative residual of 1e-10) on the same
PETSc. Process 0 prints one line:

    dolfinx PROCESSES ELEMENTS UNKNOWNS ASSEMBLE SOLVE TOTAL ITERATIONS UX UY PEAK_MB

ASSEMBLE is the matrix and load assembly with the supports, SOLVE the solver's set-up and solve,
TOTAL the whole run from the mesh on, UX UY the displacement of the corner (1, NY / NX), PEAK_MB
the largest peak resident size of a process, SUM_MB the sum of the processes' peaks.

    mpirun -n P /usr/bin/python3 bench/dolfinx_membrane.py NX [NY]
"""
import resource
import sys
import time

began = time.perf_counter()
import numpy as np  # noqa: E402
import ufl  # noqa: E402
from dolfinx import fem, mesh  # noqa: E402
from dolfinx.fem.petsc import assemble_matrix, assemble_vector, apply_lifting, set_bc  # noqa: E402
from mpi4py import MPI  # noqa: E402
from petsc4py import PETSc  # noqa: E402

nx = int(sys.argv[1])
ny = int(sys.argv[2]) if len(sys.argv) > 2 else nx
height = ny / nx
comm = MPI.COMM_WORLD
start = time.perf_counter()
if ny == nx:
    domain = mesh.create_unit_square(comm, nx, nx, mesh.CellType.quadrilateral)
else:
    domain = mesh.create_rectangle(comm, [np.array([0.0, 0.0]), np.array([1.0, height])], [nx, ny],
                                   mesh.CellType.quadrilateral)
V = fem.VectorFunctionSpace(domain, ("Lagrange", 1))

# The section: E1 E2 nu12 G12 h = 181e9 10.3e9 0.28 7.17e9 0.002, the resultants N = K eps with
# eps = (e11, e22, gamma12), computed in the section's own order of operations.
E1, E2, nu, G, h = 181e9, 10.3e9, 0.28, 7.17e9, 0.002
r = E2 / E1
c = nu * r
M = (E1 / (1 - c * nu)) * h
K = np.array([[M, (nu * r) * M, 0], [(nu * r) * M, M * r, 0], [0, 0, G * h]])
Kc = ufl.as_matrix(K.tolist())


def strain(u):
    return ufl.as_vector([u[0].dx(0), u[1].dx(1), u[0].dx(1) + u[1].dx(0)])


u, v = ufl.TrialFunction(V), ufl.TestFunction(V)
dx = ufl.Measure("dx", domain=domain, metadata={"quadrature_degree": 2})
a = fem.form(ufl.inner(Kc * strain(u), strain(v)) * dx)
fdim = domain.topology.dim - 1
right = mesh.locate_entities_boundary(domain, fdim, lambda x: np.isclose(x[0], 1.0))
tags = mesh.meshtags(domain, fdim, right, np.full(len(right), 1, dtype=np.int32))
ds = ufl.Measure("ds", domain=domain, subdomain_data=tags)
L = fem.form(ufl.dot(ufl.as_vector([1000.0, 100.0]), v) * ds(1))
left = mesh.locate_entities_boundary(domain, fdim, lambda x: np.isclose(x[0], 0.0))
bc = fem.dirichletbc(np.zeros(2, dtype=PETSc.ScalarType), fem.locate_dofs_topological(V, fdim, left), V)

comm.Barrier()
t = time.perf_counter()
A = assemble_matrix(a, bcs=[bc])
A.assemble()
b = assemble_vector(L)
apply_lifting(b, [a], bcs=[[bc]])
b.ghostUpdate(addv=PETSc.InsertMode.ADD, mode=PETSc.ScatterMode.REVERSE)
set_bc(b, [bc])
comm.Barrier()
assemble_seconds = time.perf_counter() - t

# The rigid-body modes from the node coordinates, as the project gives them.
x = V.tabulate_dof_coordinates()[: V.dofmap.index_map.size_local]
coordinates = PETSc.Vec().createMPI((2 * len(x), PETSc.DECIDE), bsize=2, comm=comm)
coordinates.setArray(x[:, :2].reshape(-1))
A.setNearNullSpace(PETSc.NullSpace().createRigidBody(coordinates))

t = time.perf_counter()
ksp = PETSc.KSP().create(comm)
ksp.setOperators(A)
ksp.setType("cg")
ksp.getPC().setType("gamg")
ksp.setTolerances(rtol=1e-10, atol=1e-50, max_it=10000)
ksp.setFromOptions()
uh = fem.Function(V)
ksp.solve(b, uh.vector)
uh.x.scatter_forward()
comm.Barrier()
solve_seconds = time.perf_counter() - t
if ksp.getConvergedReason() < 0:
    raise SystemExit(f"DOLFINx's solve failed: {ksp.getConvergedReason()}")

corner = np.where(np.isclose(V.tabulate_dof_coordinates()[:, 0], 1)
                  & np.isclose(V.tabulate_dof_coordinates()[:, 1], height))[0]
corner = [i for i in corner if i < V.dofmap.index_map.size_local]
tip = uh.x.array.reshape(-1, 2)[corner[0]] if corner else None
tips = comm.gather(tip, root=0)
total = time.perf_counter() - start
own_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
peak = comm.reduce(own_peak, op=MPI.MAX, root=0)
peaks = comm.reduce(own_peak, op=MPI.SUM, root=0)
unknowns = 2 * V.dofmap.index_map.size_global
if comm.rank == 0:
    ux, uy = next(t for t in tips if t is not None)
    print(f"dolfinx {comm.size} {nx * ny} {unknowns} {assemble_seconds:.3f} {solve_seconds:.3f} {total:.3f} "
          f"{ksp.getIterationNumber()} {ux!r} {uy!r} {peak:.0f} {peaks:.0f}")
