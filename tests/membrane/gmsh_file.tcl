# A mesh file written by hand in Gmsh's format 2.2: two quadrilaterals, the second one clockwise
# (turned round on reading), physical curves "fixed" and "loaded" and the surface "plate". Pulled
# along x with the contraction free, the strip stretches by t L / (E1 h) exactly.
set E1 200.0; set h 0.1
section Plenarix 1 $E1 50.0 0.3 40.0 $h
set here [file dirname [file normalize [info script]]]
model gmsh [file join $here two_quads.msh] {plate 1}
if {[model regions] ne "plate"} { error "regions: [model regions]" }
if {[model boundaries] ne "fixed loaded"} { error "boundaries: [model boundaries]" }
if {[model nodes fixed] ne "1 4"} { error "the nodes of fixed: [model nodes fixed]" }
if {[model elements plate] ne "3 4"} { error "the elements of plate: [model elements plate]" }
model fix fixed x
model fix 1 y
model traction loaded 5.0 0
model solve
foreach node {3 6} {
  set u [lindex [model displacement $node] 0]
  set expected [expr {5.0 * 2 / ($E1 * $h)}]
  if {abs($u - $expected) > 1e-12 * $expected} { error "u at node $node is $u, not $expected" }
}
# A second read of the same names is refused whole.
section Plenarix 2 $E1 50.0 0.3 40.0 $h
if {![catch {model gmsh [file join $here two_quads.msh] {plate 2}} message] ||
    ![string match {*a boundary named "fixed" already exists*} $message]} { error "second read: $message" }
if {[model elements] ne "3 4"} { error "elements after a refused read: [model elements]" }
# Into a model that has tags already, the file's tags are shifted past the largest in use.
model clear
model node 10 5 5
lassign [model gmsh [file join $here two_quads.msh] {plate 2}] nodeOffset elementOffset
if {$nodeOffset != 10 || $elementOffset != 0} { error "offsets $nodeOffset $elementOffset" }
if {[model nodes fixed] ne "11 14"} { error "the shifted nodes of fixed: [model nodes fixed]" }
puts "mesh file read and solved"
