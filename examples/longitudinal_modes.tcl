# The longitudinal modes of a graphite/epoxy strip held at one end: L long along the fibres
# (x), W wide, ux = 0 on its left edge and uy = 0 at every node, so that it vibrates as a bar in
# which eps22 = 0. Its stiffness along the bar is then Q11 = E1 / (1 - nu^2 E2 / E1) (plane
# stress with the width held), and a bar fixed at one end and free at the other has the
# frequencies f_k = (2k - 1) / (4 L) sqrt(Q11 / rho). The first three, on 100 x 1 quadrilaterals
# with the consistent mass, are within 0.1% of them (the mesh's error is about (k_w dx)^2 / 24
# for the wave number k_w, 3e-4 for the third).
#
# The strip has modes of another kind too: ux varying across the width (shear through the
# thickness of the strip's plane). They are told apart by their shapes: a longitudinal mode
# moves the two corners of the free end alike, the others move them opposite ways.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002; set rho 1600
section Plenarix 1 $E1 $E2 $nu $G $h $rho
set L 1.0; set W 0.1

model rectangle strip 1 [list 0 0 $L 0 $L $W 0 $W] 100 1
model fix strip.left x
model fix [model nodes] y

set Q11 [expr {$E1 / (1 - $nu * $nu * $E2 / $E1)}]
set pi [expr {acos(-1)}]
foreach node [model nodes strip.right] {
  lassign [model coordinates $node] x y
  if {$y == 0} { set bottom $node } else { set top $node }
}
set frequencies [model modes 8 -pvd longitudinal_modes.pvd]
set k 0
set mode 0
foreach f $frequencies {
  incr mode
  set a [lindex [model mode $mode $bottom] 0]
  set b [lindex [model mode $mode $top] 0]
  # Alike at both corners (to rounding): a longitudinal mode.
  if {abs($a - $b) > 1e-6 * abs($a)} continue
  incr k
  set reference [expr {(2 * $k - 1) / (4 * $L) * sqrt($Q11 / $rho)}]
  if {abs($f - $reference) > 1e-3 * $reference} {
    error "longitudinal modes: mode $k is at $f Hz, not within 0.1% of $reference Hz"
  }
  puts [format "%d %.6g" $k $f]
  if {$k == 3} break
}
if {$k < 3} { error "longitudinal modes: only $k longitudinal modes among the first 8" }
