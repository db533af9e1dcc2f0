# A wave along the graphite/epoxy strip of longitudinal_modes.tcl: held at its left end (ux = 0)
# and at every node across (uy = 0), loaded suddenly at t = 0 on its right edge with N = 1000 N/m
# and left so. The step of stress runs to the held end and back in half a period of the first
# mode (2 L / c, with c = sqrt(Q11 / rho)), and the free end's displacement then peaks at twice
# the static one: 2 N L / (Q11 h) for the undamped bar. Over one period of the first mode the
# largest tip displacement of the finite-element bar (Newmark's average acceleration, 400 steps a
# period on 100 x 1 quadrilaterals) is within 3% of it. The states go to wave_strip.pvd.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002; set rho 1600
section Plenarix 1 $E1 $E2 $nu $G $h $rho
set L 1.0; set W 0.1; set N 1000.0

model rectangle strip 1 [list 0 0 $L 0 $L $W 0 $W] 100 1
model fix strip.left x
model fix [model nodes] y
model traction strip.right $N 0

set Q11 [expr {$E1 / (1 - $nu * $nu * $E2 / $E1)}]
set period [expr {4 * $L / sqrt($Q11 / $rho)}]
set tip [lindex [model nodes strip.right] 0]
model dynamic -times [list 0 $period in 400] -record $tip -pvd wave_strip.pvd

set largest 0.0
foreach u [model record ux_$tip] {
  if {$u > $largest} { set largest $u }
}
set reference [expr {2 * $N * $L / ($Q11 * $h)}]
if {abs($largest - $reference) > 0.03 * $reference} {
  error "wave strip: the largest tip displacement is $largest, not within 3% of $reference"
}
puts [format "max tip displacement %.6g" $largest]
