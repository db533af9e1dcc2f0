# The membrane patch test: five distorted quadrilaterals (and then the same patch in ten
# triangles) fill the rectangle 0.24 x 0.12; the displacement field
#   u = 1e-3 (x + y/2),  v = 1e-3 (y + x/2)
# is imposed on the four corner nodes only. Every element must then carry the constant strain
# eps11 = eps22 = 1e-3, gamma12 = 1e-3 and the constant resultants of that strain, and the inner
# nodes must follow the field, all to 1e-10 relative.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002
section Plenarix 1 $E1 $E2 $nu $G $h

proc field {x y} { list [expr {1e-3 * ($x + $y / 2.0)}] [expr {1e-3 * ($y + $x / 2.0)}] }

# The resultants of the constant strain, from plane-stress orthotropic elasticity.
set nu21 [expr {$nu * $E2 / $E1}]
set Q11 [expr {$E1 * $h / (1 - $nu * $nu21)}]
set Q22 [expr {$E2 * $h / (1 - $nu * $nu21)}]
set Q12 [expr {$nu21 * $E1 * $h / (1 - $nu * $nu21)}]
set expected [list [expr {($Q11 + $Q12) * 1e-3}] [expr {($Q12 + $Q22) * 1e-3}] [expr {$G * $h * 1e-3}]]

proc close {value reference scale what} {
  if {abs($value - $reference) > 1e-10 * $scale} {
    error "patch test: $what is $value, not $reference"
  }
}

foreach kind {quad tri} {
  model clear
  foreach {tag x y} {1 0 0  2 0.24 0  3 0.24 0.12  4 0 0.12
                     5 0.04 0.02  6 0.18 0.03  7 0.16 0.08  8 0.08 0.08} {
    model node $tag $x $y
  }
  set quads {1 {1 2 6 5} 2 {2 3 7 6} 3 {3 4 8 7} 4 {4 1 5 8} 5 {5 6 7 8}}
  foreach {tag nodes} $quads {
    if {$kind eq "quad"} {
      model element quad $tag 1 $nodes
    } else {
      lassign $nodes a b c d
      model element tri [expr {2 * $tag - 1}] 1 $a $b $c
      model element tri [expr {2 * $tag}] 1 $a $c $d
    }
  }
  foreach corner {1 2 3 4} {
    lassign [model coordinates $corner] x y
    lassign [field $x $y] u v
    model impose $corner x $u
    model impose $corner y $v
  }
  model solve
  foreach node [model nodes] {
    lassign [model coordinates $node] x y
    lassign [field $x $y] u v
    lassign [model displacement $node] ux uy
    close $ux $u 1e-3 "u at node $node ($kind)"
    close $uy $v 1e-3 "v at node $node ($kind)"
  }
  set scale [expr {abs([lindex $expected 0])}]
  foreach element [model elements] {
    foreach point [model resultant $element] {
      foreach value $point reference $expected name {N11 N22 N12} {
        close $value $reference $scale "$name in element $element ($kind)"
      }
    }
  }
  # The inner nodes carry no load: their reactions vanish.
  foreach node {5 6 7 8} {
    foreach r [model reaction $node] { close $r 0.0 [expr {$scale * 0.24}] "the reaction at node $node" }
  }
  puts "patch test ($kind): constant strain and resultants [format {%.6g %.6g %.6g} {*}$expected] in every element"
}
