# One section command, from the command to recorded forces.
#
#   zdxhost walk.tcl
#
# Loads the Plenarix plug-in, creates a section with tag 7 (E1 30, E2 12, nu 0.25, G 5, h 0.2,
# rho 2.4), sets one trial deformation, reads what the section answers, records its forces into
# walk_forces.xml, saves and restores it, and deletes it. The plug-in's own messages go to
# standard error.

# The plug-in reads the tag and the six numbers itself.
section Plenarix 7 30 12 0.25 5 0.2 2.4
puts [sec describe 7]
puts "mass per unit area: [sec density 7]"

# Three membrane strains, three curvatures, two transverse shear strains.
sec trial 7 {0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002}
puts "deformation: [sec deformation 7]"
# Only the membrane resultants are non-zero; the others are signed zeros.
puts "resultant:   [sec resultant 7]"
puts "tangent:"
foreach row [sec tangent 7] { puts "  $row" }

# The recorder asks the section for its "forces" response; every record adds one row.
set forces [recorder xml walk_forces.xml 7 forces]
puts "recorded step [record] into walk_forces.xml"

# The flexibility goes through the library's Solve, which says on standard error that it is not
# built in and hands back a copy of the tangent.
puts "flexibility row 1: [lindex [sec flexibility 7] 0]"

# The section's record travels through a data channel and back.
database memory
database save 1
database restore 1
puts "restored: tags [sec tags], mass per unit area [sec density 7]"

# A recorded section stays until its recorder is closed.
recorder close $forces
sec remove 7
puts "sections left: [llength [sec tags]]"
