# The project's side of the comparison with DOLFINx (bench/dolfinx_membrane.py): a unit square
# of NX x NX quadrilaterals, clamped on the left, pulled and sheared by a uniform traction on the
# right, solved by METHOD (multigrid: CG + GAMG with the rigid-body modes, to RTOL). Process 0
# prints one line:
#
#     zdxhost PROCESSES ELEMENTS UNKNOWNS ASSEMBLE SOLVE TOTAL ITERATIONS UX UY PEAK_MB
#
# ASSEMBLE includes the numbering (DOLFINx's assembly finds its sparsity itself), TOTAL is the
# whole run from the mesh on, UX UY the displacement of the corner (1, 1). Every process writes
# "peak RANK MB" (its own peak resident size) on standard error.
#
#     zdxhost bench/membrane_square.tcl NX ?METHOD? ?RTOL?
lassign $argv nx method rtol
if {$method eq ""} { set method multigrid }
if {$rtol eq ""} { set rtol 1e-10 }
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
set began [clock microseconds]
model rectangle square 1 {0 0 1 0 1 1 0 1} $nx $nx
model fix square.left xy
model traction square.right 1000 100
if {$method eq "multigrid"} { model solve multigrid "-ksp_rtol $rtol" } else { model solve $method }
set total [expr {([clock microseconds] - $began) * 1e-6}]
set corner ""
foreach node [model nodes square.right] {
  if {[model coordinates $node] eq {1.0 1.0}} { set corner $node }
}
lassign [model displacement $corner] ux uy
set info [model info]
set peak [dict get $info peakMegabytes]
puts stderr [format "peak %d %.0f" [model rank] $peak]
puts [format "zdxhost %d %d %d %.3f %.3f %.3f %d %s %s %.0f" [model processes] [dict get $info elements] \
        [dict get $info unknowns] [expr {[dict get $info numberSeconds] + [dict get $info assembleSeconds]}] \
        [dict get $info solveSeconds] $total [dict get $info iterations] $ux $uy $peak]
