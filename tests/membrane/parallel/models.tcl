# Models solved the same way on any number of processes: each node's displacement, reaction and
# averaged resultants are written by process 0 to OUT.MODEL.txt, and the last model's mesh to
# OUT.vtu and, one piece per process, to OUT.pvtu. Arguments: OUT ?direct|multigrid|default?.
set out [lindex $argv 0]
set method [expr {$argc > 1 ? [lindex $argv 1] : "default"}]
set here [file dirname [info script]]
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
section Plenarix 2 1.0 1.0 [expr {1.0 / 3.0}] 0.375 1.0
# Two materials in series whose lateral contractions match (nu12 / (E1 h) is 0.2 in both), so
# that a uniaxial pull is a uniform state in each, which the elements represent exactly.
section Plenarix 3 1.0 0.5 0.2 0.3 1.0
section Plenarix 4 2.0 0.7 0.4 0.5 1.0

proc solveAndWrite {name} {
  global out method
  if {$method eq "default"} { set figures [model solve] } else { set figures [model solve $method] }
  # Every process answers every query.
  set lines {}
  foreach node [model nodes] {
    lappend lines [concat $node [model displacement $node] [model reaction $node] [model nodeResultant $node]]
  }
  # Each process's share of the model and its memory, on its own standard error.
  set info [model info]
  # Then what it holds: its elements and the nodes they touch, of the model's elements and nodes.
  puts stderr "share $name [model rank] [dict get $info ownElements] [dict get $info ownNodes] [dict get $info peakMegabytes]\
    [dict get $info localElements] [dict get $info localNodes] [dict get $info elements] [dict get $info nodes]"
  # Every process's share as the partition lists it (a step every process takes), printed once.
  set parts [model partition]
  if {[model rank] == 0} {
    foreach part $parts {
      puts "partition $name [dict get $part process] [dict get $part ownElements] [dict get $part ownNodes]\
        [dict get $part localElements] [dict get $part localNodes] [dict get $part peakMegabytes]\
        [dict get $part memoryShare]"
    }
    set f [open $out.$name.txt w]
    puts $f [join $lines \n]
    close $f
    puts "$name: [dict get $figures solver], [dict get $figures iterations] iterations, [model processes] processes"
  }
}

# Cook's panel, 100 x 100 quadrilaterals (10 201 nodes: multigrid by default on several processes).
model rectangle panel 2 {0 0 48 44 48 60 0 44} 100 100
model fix panel.left xy
model traction panel.right 0 [expr {1.0 / 16.0}]
solveAndWrite cook

# An orthotropic strip of triangles, clamped in x on one side, pulled by an imposed displacement
# on the other and held in y at one node.
model clear
model rectangle strip 1 {0 0 4 0 4 1 0 1} 40 10 tri
model fix strip.left x
model fix [lindex [model nodes strip.bottom] 0] y
model impose strip.right x 0.001
solveAndWrite strip

# A Gmsh mesh of two regions (triangles and quadrilaterals) with named boundaries, pulled by
# 0.5 per unit length: N11 = 0.5 everywhere, and the loaded end moves by 0.5 / 1 + 0.5 / 2.
model clear
model gmsh [file join $here two_regions.geo] {soft 3 stiff 4}
if {[model regions] ne {soft stiff} || [model boundaries] ne {clamped loaded pin}} {
  error "regions [model regions], boundaries [model boundaries]"
}
model fix clamped x
model fix pin y
model traction loaded 0.5 0
solveAndWrite regions
foreach node [model nodes loaded] {
  set ux [lindex [model displacement $node] 0]
  if {abs($ux - 0.75) > 1e-9} { error "regions: the loaded end moved by $ux at node $node, not 0.75" }
}
foreach element [model elements] {
  foreach point [model resultant $element] {
    if {abs([lindex $point 0] - 0.5) > 1e-9 || abs([lindex $point 1]) > 1e-9 || abs([lindex $point 2]) > 1e-9} {
      error "regions: element $element has resultants $point, not {0.5 0 0}"
    }
  }
}

# The plate with a hole, meshed by Gmsh, pulled at its end.
model clear
# Every size of the example's mesh doubled (1950 elements): enough to compare the answers, and
# quick under a sanitizer (a file per process: every process writes and reads its own).
set geo [open $out.[model rank].geo w]
puts $geo "Include \"[file join $here .. .. .. examples plate_with_hole.geo]\";\nMesh.MeshSizeFactor = 1;"
close $geo
model gmsh $out.[model rank].geo {plate 1}
model fix left x
model fix bottom y
model traction end 1e6 0
solveAndWrite plate
# As text: meshio 5.3, which reads these back, mislocates arrays of raw appended data when an
# offset it has rewritten equals one still to come (VTK's own readers, used beside it, read both).
model vtu $out.vtu -ascii
model vtu $out.pvtu -ascii
