# An orthotropic strip (graphite/epoxy: E1 181e9, E2 10.3e9, nu 0.28, G 7.17e9, h 1e-3) with a
# central circular hole, ten hole diameters wide and thirty long, pulled along the fibres
# (material direction 1, x). A quarter is modelled with its symmetry conditions, meshed by Gmsh
# from plate_with_hole.geo and refined at the hole. The stress concentration at the top of the
# hole, N11 there over the remote N11, is compared with the infinite-plate value
#   K_inf = 1 + sqrt(2 (sqrt(E1/E2) - nu) + E1/G) = 6.75
# raised by the finite width (ten diameters) to 6.82 by the orthotropic finite-width correction
# of Tan (1988), with l = D / W = 0.1:
#   K_inf / K = 3 (1 - l) / (2 + (1 - l)^3) + (l M)^6 (K_inf - 3) (1 - (l M)^2) / 2,
#   M^2 = (sqrt(1 - 8 (3 (1 - l) / (2 + (1 - l)^3) - 1)) - 1) / (2 l^2);
# it must be within 3% of that. Writes plate_with_hole.vtu and a picture, plate_with_hole.png.
#
# The hole study (every element size refined together, Mesh.MeshSizeFactor 2, 1, 0.5, 0.25 and
# 0.125 in the .geo): 521, 1950, 7682, 30484 and 121300 elements give 6.732, 6.781, 6.819, 6.8375
# and 6.8377. The two finest agree to 3e-5: the converged value is 6.838. The file's mesh (0.5)
# gives 6.819, 0.3% below it. The ten-diameter width accounts for +1.1% of the +1.3% between the
# converged value and the infinite plate's 6.75.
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
set l 0.1
set r [expr {3 * (1 - $l) / (2 + (1 - $l)**3)}]
set M [expr {sqrt((sqrt(1 - 8 * ($r - 1)) - 1) / (2 * $l**2))}]
set finite [expr {$infinite / ($r + ($l * $M)**6 * ($infinite - 3) * (1 - ($l * $M)**2) / 2)}]
set converged 6.838
set info [model info]
puts [format "elements %d, unknowns %d" [dict get $info elements] [dict get $info unknowns]]
puts [format "stress concentration %.3f, converged %.3f (%+.2f%%), infinite plate %.3f, ten diameters wide %.3f (%+.2f%%)" \
          $concentration $converged [expr {100 * ($concentration / $converged - 1)}] $infinite $finite \
          [expr {100 * ($concentration / $finite - 1)}]]
if {abs($concentration / $finite - 1) > 0.03} {
  error "the stress concentration $concentration is not within 3% of $finite"
}
model vtu plate_with_hole.vtu
model picture plate_with_hole.png N11
