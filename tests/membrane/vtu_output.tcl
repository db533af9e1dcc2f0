# Writes a small solved model as .vtu, and its values as plain
# text for an independent reader to compare.
section Plenarix 1 30 12 0.25 5 0.2
model rectangle plate 1 {0 0 3 0 3 1 0 1} 6 2
model fix plate.left xy
model traction plate.right 1 0.5
model solve
model vtu plate.vtu
set out [open plate.txt w]
foreach node [model nodes] {
  puts $out "node $node [model coordinates $node] [model displacement $node] [model reaction $node] [model nodeResultant $node]"
}
foreach element [model elements] {
  set sum {0 0 0}
  set points [model resultant $element]
  foreach point $points {
    set sum [lmap s $sum p $point {expr {$s + $p / [llength $points]}}]
  }
  puts $out "cell $element $sum"
}
close $out
