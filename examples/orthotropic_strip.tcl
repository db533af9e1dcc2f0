# An orthotropic strip (graphite/epoxy) in uniaxial tension along each material direction: a
# force F spread over the end of a strip L long, W wide and h thick. The end displaces by
# F L / (E h W) and the width there shrinks by nu F / (E h) (nu12 = nu along direction 1,
# nu21 = nu E2 / E1 along direction 2), exact to 1e-12 relative, on quadrilaterals and triangles.
# The contraction is the change of the width (the difference of the lateral displacements of the
# two corners of the loaded end), which no rigid-body part of the rounding errors enters.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002
section Plenarix 1 $E1 $E2 $nu $G $h
set L 10.0; set W 2.0; set F 1000.0

proc check {value reference what} {
  if {abs($value - $reference) > 1e-12 * abs($reference)} {
    error "orthotropic strip: $what is $value, not $reference"
  }
}

foreach kind {quad tri} {
  # Along direction 1 (x): E1 and nu12.
  model clear
  model rectangle strip 1 [list 0 0 $L 0 $L $W 0 $W] 10 2 $kind
  model fix strip.left x
  model fix [lindex [model nodes strip.bottom] 0] y
  model traction strip.right [expr {$F / $W}] 0
  model solve
  foreach node [model nodes strip.right] {
    lassign [model coordinates $node] x y
    if {$y == 0} { lassign [model displacement $node] u vBottom }
    if {$y == $W} { lassign [model displacement $node] uTop vTop }
  }
  set contraction [expr {$vTop - $vBottom}]
  check $u [expr {$F * $L / ($E1 * $h * $W)}] "the end displacement along 1 ($kind)"
  check $uTop [expr {$F * $L / ($E1 * $h * $W)}] "the end displacement along 1 ($kind)"
  check $contraction [expr {-$nu * $F / ($E1 * $h)}] "the lateral contraction along 1 ($kind)"
  puts [format "direction 1 (%s): end displacement %.12e, width change %.12e" $kind $u $contraction]

  # Along direction 2 (y): E2 and nu21.
  model clear
  model rectangle strip 1 [list 0 0 $W 0 $W $L 0 $L] 2 10 $kind
  model fix strip.bottom y
  model fix [lindex [model nodes strip.left] 0] x
  model traction strip.top 0 [expr {$F / $W}]
  model solve
  foreach node [model nodes strip.top] {
    lassign [model coordinates $node] x y
    if {$x == 0} { lassign [model displacement $node] uLeft vLeft }
    if {$x == $W} { lassign [model displacement $node] uRight v }
  }
  set contraction [expr {$uRight - $uLeft}]
  check $v [expr {$F * $L / ($E2 * $h * $W)}] "the end displacement along 2 ($kind)"
  check $vLeft [expr {$F * $L / ($E2 * $h * $W)}] "the end displacement along 2 ($kind)"
  check $contraction [expr {-$nu * $E2 / $E1 * $F / ($E2 * $h)}] "the lateral contraction along 2 ($kind)"
  puts [format "direction 2 (%s): end displacement %.12e, width change %.12e" $kind $v $contraction]
}
