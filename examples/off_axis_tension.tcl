# An off-axis graphite/epoxy strip (E1 181e9, E2 10.3e9, nu 0.28, G 7.17e9, h 0.002) pulled along x
# by N_x = 1000 N/m on both ends, held only against rigid-body motion, so that it is free to
# shear and to contract. With the fibres at theta to x the strains are uniform and, from
# classical lamination theory, eps = S-bar N / h with the rotated compliance S-bar:
#   S-bar11 = S11 c^4 + (2 S12 + S66) s^2 c^2 + S22 s^4
#   S-bar12 = S12 (s^4 + c^4) + (S11 + S22 - S66) s^2 c^2
#   S-bar16 = (2 S11 - 2 S12 - S66) s c^3 - (2 S22 - 2 S12 - S66) s^3 c
# (S11 = 1/E1, S22 = 1/E2, S12 = -nu/E1, S66 = 1/G). Every integration point's strains must
# agree with them to 1e-8 of the largest strain, on quadrilaterals and triangles. Prints one line
# "theta eps_x eps_y gamma_xy" per angle. The fibre angle is set once with the mesh and then
# changed for each angle. The point driver, given the same angle, finds the same strains from
# the imposed resultants N_x = 1000, N_y = N_xy = 0.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002
section Plenarix 1 $E1 $E2 $nu $G $h
set L 10.0; set W 1.0; set Nx 1000.0
set pi [expr {acos(-1)}]
set S11 [expr {1 / $E1}]; set S22 [expr {1 / $E2}]; set S12 [expr {-$nu / $E1}]; set S66 [expr {1 / $G}]

proc lamination {theta} {
  global S11 S22 S12 S66 pi Nx h
  set c [expr {cos($theta * $pi / 180)}]; set s [expr {sin($theta * $pi / 180)}]
  set b11 [expr {$S11 * $c**4 + (2 * $S12 + $S66) * $s**2 * $c**2 + $S22 * $s**4}]
  set b12 [expr {$S12 * ($s**4 + $c**4) + ($S11 + $S22 - $S66) * $s**2 * $c**2}]
  set b16 [expr {(2 * $S11 - 2 * $S12 - $S66) * $s * $c**3 - (2 * $S22 - 2 * $S12 - $S66) * $s**3 * $c}]
  set stress [expr {$Nx / $h}]
  return [list [expr {$b11 * $stress}] [expr {$b12 * $stress}] [expr {$b16 * $stress}]]
}

foreach kind {quad tri} {
  model clear
  model rectangle strip 1 [list 0 0 $L 0 $L $W 0 $W] 20 2 $kind -angle 0
  model traction strip.right $Nx 0
  model traction strip.left [expr {-$Nx}] 0
  # Rigid-body supports only: a corner fixed, and the other end of the bottom edge held in y.
  set corner [lindex [model nodes strip.bottom] 0]
  set far [lindex [model nodes strip.bottom] end]
  model fix $corner xy
  model fix $far y
  foreach theta {0 15 30 45 60 75 90} {
    model orientation strip $theta
    model solve
    set expected [lamination $theta]
    set largest 0
    foreach value $expected { set largest [expr {max($largest, abs($value))}] }
    foreach element [model elements strip] {
      foreach point [model strain $element] {
        foreach value $point reference $expected name {eps_x eps_y gamma_xy} {
          if {abs($value - $reference) > 1e-8 * $largest} {
            error "off-axis strip ($kind, $theta degrees): $name at element $element is $value, not $reference"
          }
        }
      }
    }
    # The reactions at the supports vanish: the loads are in equilibrium by themselves.
    foreach node [list $corner $far] {
      foreach r [model reaction $node] {
        if {abs($r) > 1e-9 * $Nx * $W} { error "off-axis strip ($kind, $theta degrees): reaction $r at node $node" }
      }
    }
    if {$kind eq "quad"} {
      history run point 1 -times {0 1 in 1} -angle $theta -resultant [list N11 [list 0 0 1 $Nx] N22 0 N12 0]
      foreach value [lrange [lindex [history rows point] end] 1 3] reference $expected name {eps_x eps_y gamma_xy} {
        if {abs($value - $reference) > 1e-8 * $largest} {
          error "off-axis point ($theta degrees): $name is $value, not $reference"
        }
      }
      lassign [model strain [lindex [model elements strip] 0] 0] ex ey gxy
      puts [format "%2d %.10e %.10e %.10e" $theta $ex $ey $gxy]
    }
  }
}
