# Cook's membrane: the tapered panel with corners (0,0), (48,44), (48,60), (0,44), clamped at
# x = 0 and loaded by a total vertical shear of 1 spread uniformly over the edge x = 48, meshed
# with N x N quadrilaterals for N = 2 to 64. Prints one line "N v" per mesh, v the vertical
# displacement of the mid-point (48,52) of the loaded edge, and checks v against the published
# values of the 4-node quadrilateral (11.85, 18.30, 22.08, 23.43 for N = 2 to 16); the converged
# value is 23.96.
#
# E1 = E2 = 1, nu = 1/3, G = E / (2 (1 + nu)) = 0.375, h = 1.
section Plenarix 1 1.0 1.0 [expr {1.0 / 3.0}] 0.375 1.0

set published {2 11.85 4 18.30 8 22.08 16 23.43}
foreach N {2 4 8 16 32 64} {
  model clear
  model rectangle panel 1 {0 0 48 44 48 60 0 44} $N $N
  model fix panel.left xy
  # The right edge runs from (48,44) to (48,60): length 16, so the traction is 1/16.
  model traction panel.right 0 [expr {1.0 / 16.0}]
  model solve
  # The mid-point of the right edge: the node of row N/2 at the right.
  set mid ""
  foreach node [model nodes panel.right] {
    lassign [model coordinates $node] x y
    if {abs($y - 52.0) < 1e-9} { set mid $node }
  }
  set v [lindex [model displacement $mid] 1]
  puts [format "%d %.4f" $N $v]
  if {[dict exists $published $N]} {
    set expected [dict get $published $N]
    if {abs($v - $expected) > 0.005 + 1e-12} {
      error "Cook's membrane with N = $N: v = $v, the published value is $expected"
    }
  }
}
# The finest mesh is within 0.5% of the converged value.
if {abs($v - 23.96) > 0.005 * 23.96} { error "Cook's membrane with N = 64: v = $v, not near 23.96" }
