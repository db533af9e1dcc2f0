# Bad input to the model command: each is a clear error, and a failing command adds nothing.
section Plenarix 1 30 12 0.25 5 0.2
set failures 0
proc expect {script pattern} {
  if {![catch {uplevel 1 $script} message]} {
    puts "NOT REFUSED: $script"
    incr ::failures
  } elseif {![string match $pattern $message]} {
    puts "WRONG MESSAGE for $script:\n  $message\n  expected $pattern"
    incr ::failures
  }
}

model node 1 0 0
model node 2 1 0
model node 3 1 1
model node 4 0 1
expect {model node 1 5 5} {model node: a node with tag 1 already exists}
expect {model node 9 x 0} {model node: expected a number but got "x"}
expect {model node 9 0 0 0} {wrong # args: should be "model node TAG X Y"}
expect {model element quad 1 7 {1 2 3 4}} {model element: element 1 refers to section 7, which does not exist}
expect {model element quad 1 1 {1 2 3 99}} {model element: element 1 refers to node 99, which does not exist}
expect {model element quad 1 1 {1 4 3 2}} {model element: element 1 has zero or negative area*}
expect {model element tri 1 1 {1 2 2}} {model element: element 1 names node 2 twice}
model node 5 2 0
expect {model element tri 1 1 {1 2 5}} {model element: element 1 has zero or negative area*}
expect {model element quad 1 1 {1 2 3}} {model element: element 1: a quad has 4 nodes, not 3}
expect {model element hex 1 1 {1 2 3 4}} {model element: the element kind must be quad or tri, not "hex"}
expect {model element quad 1 1 {1 2 x 4}} {model element: expected an integer node tag but got "x"}
expect {model element quad 1 1 "\{"} {model element: expected a list of integer node tags but got "\{"}
expect {model gmsh none.msh {plate one}} {model gmsh: expected an integer section tag but got "one"}
model element quad 1 1 {1 2 3 4}
expect {model element quad 1 1 {1 2 3 4}} {model element: an element with tag 1 already exists}
expect {model displacement 1} {model displacement: there is no solution of the model as it is now; run "model solve" first}
expect {model traction nowhere 1 0} {model traction: no boundary named "nowhere"}
expect {model fix nowhere xy} {model fix: no boundary named "nowhere" (and it is not a list of node tags)}
expect {model fix 1 z} {model fix: the directions must be x, y or xy, not "z"}
expect {model impose 1 x inf} {model impose: an imposed displacement must be finite*}
expect {model frobnicate} {model: unknown subcommand "frobnicate": must be node, element, *}
# A node outside every element.
expect {model solve} {model solve: node 5 belongs to no element}
model clear

# A mesh that fails adds nothing: tags taken by an earlier mesh.
model rectangle a 1 {0 0 1 0 1 1 0 1} 2 2
set before [dict get [model info] nodes]
model node 1000 5 5
expect {model rectangle b 9 {0 0 1 0 1 1 0 1} 2 2} {model rectangle: no section with tag 9}
expect {model rectangle a 1 {0 0 1 0 1 1 0 1} 2 2} {model rectangle: a boundary named "a.bottom" already exists}
expect {model rectangle c 1 {0 0 1 0 1 1} 2 2} {model rectangle: the corners are eight numbers*}
expect {model rectangle c 1 {0 0 1 0 1 1 0 1} 0 2} {model rectangle: a structured mesh needs at least one element each way}
expect {model rectangle c 1 {0 0 0 1 1 1 1 0} 2 2} {model rectangle: element * has zero or negative area*}
if {[dict get [model info] nodes] != $before + 1} { puts "A FAILED MESH ADDED NODES"; incr failures }
model clear

# Unconstrained, partly constrained and mechanism models.
model rectangle p 1 {0 0 4 0 4 1 0 1} 4 1
model load [lindex [model nodes p.right] 0] 0 1
expect {model solve} {model solve: the model is not held against rigid-body motion: *it can move in x*}
model fix p.left x
expect {model solve} {model solve: the model is not held against rigid-body motion: *it can move in y*}
model fix [lindex [model nodes p.left] 0] y
model solve
model clear
model rectangle p 1 {0 0 4 0 4 1 0 1} 4 1
model fix [lindex [model nodes p.left] 0] xy
expect {model solve} {model solve: the model is not held against rigid-body motion: *it can turn*}
model clear
# A section without shear stiffness: the clamped panel can still slide sideways.
section Plenarix 2 30 12 0.25 0 0.2
model rectangle q 2 {0 0 4 0 4 1 0 1} 4 2
model fix q.left xy
model traction q.right 0 1
expect {model solve} {model solve: *singular*}
expect {model solve multigrid} {model solve: the solver (cg + gamg) failed: DIVERGED_INDEFINITE_MAT; the model is a mechanism*}
model clear
# A section without thickness gives no stiffness at all: refused before any solve, by either
# solver and at either side of the size where the default turns to multigrid.
section Plenarix 3 30 12 0.25 5 0
foreach {nx method} {4 automatic 4 multigrid 4 direct 5000 automatic} {
  model rectangle z 3 {0 0 4 0 4 1 0 1} $nx 2
  model fix z.left xy
  model traction z.right 0 1
  expect [expr {$method eq "automatic" ? {model solve} : "model solve $method"}] \
    {model solve: the stiffness of node 2 in x is 0, not positive: a section's stiffness or thickness is zero or negative there}
  model clear
}

# Mesh files.
expect {model gmsh /no/such/file.msh {s 1}} {model gmsh: cannot read the mesh file "/no/such/file.msh": no such file}
set notMesh [file join [pwd] not_a_mesh.msh]
set f [open $notMesh w]; puts $f "this is not a mesh"; close $f
expect {model gmsh $notMesh {s 1}} {model gmsh: the mesh file "*not_a_mesh.msh" is not a Gmsh mesh: it does not begin with $MeshFormat}
expect {model gmsh [pwd] {s 1}} {model gmsh: cannot read the mesh file *: it is not a file}
set geo [file join [pwd] square.geo]
set f [open $geo w]
puts $f {Point(1) = {0, 0, 0, 0.5}; Point(2) = {1, 0, 0, 0.5}; Point(3) = {1, 1, 0, 0.5}; Point(4) = {0, 1, 0, 0.5};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Physical Surface("plate") = {1}; Physical Curve("left") = {4}; Physical Curve("right") = {2};}
close $f
expect {model gmsh $geo {wood 1}} {model gmsh: the mesh file "*square.geo": the physical surface "plate" is given no section}
expect {model gmsh $geo {plate 1 wood 1}} {model gmsh: the mesh file "*square.geo": there is no physical surface "wood" (the file's are: "plate")}
expect {model gmsh $geo {plate 5}} {model gmsh: element * refers to section 5, which does not exist}
if {[dict get [model info] nodes] != 0} { puts "A FAILED MESH FILE ADDED NODES"; incr failures }
model gmsh $geo {plate 1}
expect {model traction top 0 1} {model traction: no boundary named "top"}
model fix left xy
model traction right 1 0
model solve

# Output that cannot be written.
expect {model vtu /no/such/folder/out.vtu} {model vtu: cannot write "/no/such/folder/out.vtu": the folder "/no/such/folder" does not exist}
expect {model vtu [pwd]} {model vtu: cannot write "*": it is a folder}
# A folder in which no file can be made, whoever runs the test.
expect {model vtu /proc/out.vtu} {model vtu: cannot write "/proc/out.vtu": no file can be made in the folder "/proc" (*)}
expect {model picture /proc/out.png} {model picture: cannot write "/proc/out.png": no file can be made in the folder "/proc" (*)}
expect {model picture out.png N33} {model picture: the resultant must be N11, N22 or N12, not "N33"}
if {[glob -nocomplain .*.vtu.*] ne ""} { puts "A TEMPORARY FILE WAS LEFT"; incr failures }

# Fibre angles that are not finite numbers, refused with the word given; nothing is added.
model clear
set before [dict get [model info] elements]
foreach word {nan NaN inf -Inf 1e999 x {}} {
  expect [list model rectangle o 1 {0 0 1 0 1 1 0 1} 2 2 -angle $word] "model rectangle: the fibre angle must be a finite number of degrees, not \"$word\""
  expect [list model gmsh $geo [list plate [list 1 $word]]] "model gmsh: the fibre angle must be a finite number of degrees, not \"$word\""
}
expect {model rectangle o 1 {0 0 1 0 1 1 0 1} 2 2 -angle} {model rectangle: -angle needs a number of degrees}
expect {model rectangle o 1 {0 0 1 0 1 1 0 1} 2 2 -angle 10 tri} {model rectangle: the element kind must be quad or tri, not "tri"}
if {[dict get [model info] elements] != $before} { puts "A REFUSED ANGLE ADDED ELEMENTS"; incr failures }
model rectangle o 1 {0 0 1 0 1 1 0 1} 2 2 -angle 30
expect {model orientation o nan} {model orientation: the fibre angle must be a finite number of degrees, not "nan"}
expect {model orientation {1 99} 10} {model orientation: no element with tag 99}
expect {model orientation nowhere 10} {model orientation: no region named "nowhere" (and it is not a list of element tags)}
if {[model orientation o] ne {30.0 30.0 30.0 30.0}} { puts "A REFUSED ORIENTATION CHANGED ANGLES: [model orientation o]"; incr failures }
model node 100 5 5; model node 101 6 5; model node 102 6 6
expect {model element tri 50 1 {100 101 102} -angle inf} {model element: the fibre angle must be a finite number of degrees, not "inf"}
model element tri 50 1 {100 101 102} -angle -15
if {[model orientation 50] != -15} { puts "ELEMENT ANGLE NOT KEPT: [model orientation 50]"; incr failures }
expect {history run h 1 -times {0 1} -angle nan -deformation {eps11 0.001}} {history run: the fibre angle must be a finite number of degrees, not "nan"}
expect {model vtu out.vtu -binary} {model vtu: expected -ascii but got "-binary"}
expect {model steps out.vtu 3} {model steps: a series is written to a .pvd file, not "out.vtu"}
expect {model steps out.pvd 0} {model steps: the step count must be at least 1, not 0}
expect {model steps out.pvd 2 {0 0 1}} {model steps: *}

# A Gmsh surface off the plane z = constant is refused, naming a node and its z: a square
# tilted into z = x, and one lifted whole to z = 2 (which is plane and taken).
model clear
# A unit square with its corners at the heights z1 to z4.
proc square {name z1 z2 z3 z4} {
  set path [file join [pwd] $name.geo]
  set f [open $path w]
  puts $f [format {Point(1) = {0, 0, %s, 0.5}; Point(2) = {1, 0, %s, 0.5}; Point(3) = {1, 1, %s, 0.5}; Point(4) = {0, 1, %s, 0.5};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Physical Surface("plate") = {1};} $z1 $z2 $z3 $z4]
  close $f
  return $path
}
set tilted [square tilted 0 1 1 0]
expect {model gmsh $tilted {plate 1}} {model gmsh: the mesh file "*tilted.geo": its nodes are not all in one plane z = constant: node * has z = * as node * has}
if {[dict get [model info] nodes] != 0} { puts "A TILTED MESH ADDED NODES"; incr failures }
model gmsh [square lifted 2 2 2 2] {plate 1}

if {$failures > 0} { error "$failures error cases failed" }
puts "all error cases refused as expected"
