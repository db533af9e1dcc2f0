# Fibre angles through the whole model.
# 1. Turning the geometry, the loads and the fibre angle together by the same angle leaves every
#    point's material-axis strains and resultants as they were, to round-off.
# 2. The plate with a hole loaded across its fibres (90 degrees) against the infinite orthotropic
#    plate's concentration with E1 and E2 exchanged, 1 + sqrt(2 (sqrt(E2/E1) - nu21) + E2/G),
#    corrected for the finite width, within 3%.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 1e-3
section Plenarix 1 $E1 $E2 $nu $G $h
set pi [expr {acos(-1)}]

# A 4 x 1 strip bent and sheared by self-equilibrated corner forces, held against rigid-body
# motion only, turned by phi; its fibres at 20 + phi degrees.
proc turned {kind phi} {
  global pi
  set c [expr {cos($phi * $pi / 180)}]; set s [expr {sin($phi * $pi / 180)}]
  set corners {}
  foreach {x y} {0 0 4 0 4 1 0 1} { lappend corners [expr {$c * $x - $s * $y}] [expr {$s * $x + $c * $y}] }
  model clear
  model rectangle strip 1 $corners 8 2 $kind -angle [expr {20 + $phi}]
  set bottom [model nodes strip.bottom]; set top [model nodes strip.top]
  # Forces along the strip and across it at the four corners (bending and shear), with no
  # resultant force or moment.
  foreach node [list [lindex $bottom end] [lindex $top end] [lindex $bottom 0] [lindex $top 0]] \
      along {-2200 2200 -200 200} across {300 300 -300 -300} {
    model load $node [expr {$c * $along - $s * $across}] [expr {$s * $along + $c * $across}]
  }
  set first [lindex $bottom 0]; set far [lindex $bottom end]
  model fix $first xy
  model fix $far [expr {abs($s) > abs($c) ? "x" : "y"}]
  model solve
  set values {}
  foreach element [model elements strip] {
    foreach strain [model materialStrain $element] resultant [model materialResultant $element] {
      lappend values {*}$strain {*}$resultant
    }
  }
  return $values
}

set failures 0
foreach kind {quad tri} {
  set reference [turned $kind 0]
  set largestStrain 0; set largestResultant 0
  foreach {e1 e2 g12 n1 n2 n12} $reference {
    foreach v [list $e1 $e2 $g12] { set largestStrain [expr {max($largestStrain, abs($v))}] }
    foreach v [list $n1 $n2 $n12] { set largestResultant [expr {max($largestResultant, abs($v))}] }
  }
  foreach phi {30 90 -135 211.5} {
    set worst 0
    foreach {e1 e2 g12 n1 n2 n12} [turned $kind $phi] {r1 r2 rg r4 r5 r6} $reference {
      foreach v [list $e1 $e2 $g12] r [list $r1 $r2 $rg] { set worst [expr {max($worst, abs($v - $r) / $largestStrain)}] }
      foreach v [list $n1 $n2 $n12] r [list $r4 $r5 $r6] { set worst [expr {max($worst, abs($v - $r) / $largestResultant)}] }
    }
    puts [format "turned by %6.1f degrees (%s): largest change of the material-axis values %.1e" $phi $kind $worst]
    if {$worst > 1e-10} { puts "NOT INVARIANT: $kind $phi $worst"; incr failures }
  }
}

# The finite width's share: the concentration of a plate W wide with a hole of diameter D,
# against the infinite plate's K (both on the remote stress), from the orthotropic finite-width
# correction of Tan (1988):
#   K_inf / K = 3 (1 - l) / (2 + (1 - l)^3) + (l M)^6 (K_inf - 3) (1 - (l M)^2) / 2,  l = D / W,
#   M^2 = (sqrt(1 - 8 (3 (1 - l) / (2 + (1 - l)^3) - 1)) - 1) / (2 l^2).
proc finiteWidth {Kinf l} {
  set r [expr {3 * (1 - $l) / (2 + (1 - $l)**3)}]
  set M [expr {sqrt((sqrt(1 - 8 * ($r - 1)) - 1) / (2 * $l**2))}]
  return [expr {$Kinf / ($r + ($l * $M)**6 * ($Kinf - 3) * (1 - ($l * $M)**2) / 2)}]
}
set here [file dirname [file normalize [info script]]]
model clear
model gmsh [file join $here .. .. examples plate_with_hole.geo] {plate {1 90}}
model fix left x
model fix bottom y
set remote [expr {1e6 * $h}]
model traction end $remote 0
model solve
set top [lindex [model nodes "top of hole"] 0]
set concentration [expr {[lindex [model nodeResultant $top] 0] / $remote}]
set nu21 [expr {$nu * $E2 / $E1}]
set infinite [expr {1 + sqrt(2 * (sqrt($E2 / $E1) - $nu21) + $E2 / $G)}]
set finite [finiteWidth $infinite 0.1]
puts [format "across the fibres: concentration %.4f, infinite plate %.4f, ten diameters wide %.4f (%+.2f%%)" \
          $concentration $infinite $finite [expr {100 * ($concentration / $finite - 1)}]]
if {abs($concentration / $finite - 1) > 0.03} { puts "ACROSS THE FIBRES: $concentration against $finite"; incr failures }
if {$failures > 0} { error "$failures orientation checks failed" }
