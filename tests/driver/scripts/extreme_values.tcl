# Signed zeros, infinities and NaN, in the Tcl results and in recorded files.
section Plenarix 1 30 12 0.25 5 0.2 2.4
# nu = 1: the bending factor is infinite, so are the bending coupling entries of the tangent.
section Plenarix 2 30 12 1 5 0.2 2.4
# nu = 0: the bending coupling entries of the tangent are -0.
section Plenarix 3 30 12 0 5 0.2 2.4

recorder text extreme_forces.txt {1 3} forces
recorder xml extreme_stiffness.xml {2 3} stiffness

# All negative: the bending resultants are +0 times the product's sign, the shear ones -0.
sec trial 1 -1 -1 -1 -1 -1 -1 -1 -1
sec trial 3 1 1 1 1 1 1 1 1
foreach tag {1 3} { puts "resultant of $tag: [sec resultant $tag]" }
puts "membrane resultant of 2: [lrange [sec resultant 2] 0 2]"
puts "tangent of 2, row 4: [lindex [sec tangent 2] 3]"
puts "tangent of 3, row 4: [lindex [sec tangent 3] 3]"
puts "step [record]"

# NaN and infinities go in as words, and come out of the membrane resultants.
sec trial 1 nan -inf inf -0.0 0 0 -1 0
puts "deformation of 1: [sec deformation 1]"
puts "resultant of 1:   [sec resultant 1]"
puts "step [record]"

# Tcl's own spelling of the numbers, as text, goes back in as it came out.
sec trial 1 [split [sec deformation 1] " "]
puts "deformation of 1 from its own text: [sec deformation 1]"
puts "step [record]"
