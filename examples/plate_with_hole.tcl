# An orthotropic strip (graphite/epoxy: E1 181e9, E2 10.3e9, nu 0.28, G 7.17e9, h 1e-3) with a
# central circular hole, ten hole diameters wide and thirty long, pulled along the fibres
# (material direction 1, x). A quarter is modelled with its symmetry conditions, meshed by Gmsh
# from plate_with_hole.geo and refined at the hole. The stress concentration at the top of the
# hole, N11 there over the remote N11, is compared with the infinite-plate value
#   1 + sqrt(2 (sqrt(E1/E2) - nu) + E1/G) = 6.75
# (the finite width adds about 1%): it must be within 3%. Writes plate_with_hole.vtu and a
# picture, plate_with_hole.png.
#
# With the smallest element at the hole (Field[2].SizeMin in the .geo) of 0.03, 0.016, 0.008 and
# 0.004 the concentration is 6.40, 6.51, 6.78 and 6.79: the 0.008 of the file is converged to
# 0.1%, and the converged value lies 0.6% above the infinite plate's.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 1e-3
section Plenarix 1 $E1 $E2 $nu $G $h
set here [file dirname [file normalize [info script]]]
model gmsh [file join $here plate_with_hole.geo] {plate 1}
model fix left x
model fix bottom y
# A remote stress of 1e6 Pa: N11 = 1e6 * h along the loaded end.
set remote [expr {1e6 * $h}]
model traction end $remote 0
model solve
set top [lindex [model nodes "top of hole"] 0]
set concentration [expr {[lindex [model nodeResultant $top] 0] / $remote}]
set infinite [expr {1 + sqrt(2 * (sqrt($E1 / $E2) - $nu) + $E1 / $G)}]
set info [model info]
puts [format "elements %d, unknowns %d" [dict get $info elements] [dict get $info unknowns]]
puts [format "stress concentration %.3f, infinite plate %.3f, difference %+.1f%%" \
          $concentration $infinite [expr {100 * ($concentration / $infinite - 1)}]]
if {abs($concentration / $infinite - 1) > 0.03} {
  error "the stress concentration $concentration is not within 3% of $infinite"
}
model vtu plate_with_hole.vtu
model picture plate_with_hole.png N11
