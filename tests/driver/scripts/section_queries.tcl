# Every query and state command of sec, on sections whose answers are known exactly.
section Plenarix 7 9 18 0.5 3 1
section Plenarix -3 30 12 0.25 5 0.2 2.4
section Plenarix 0 30 12 0.25 5 0.2
puts "tags, ascending: [sec tags]"

puts "a new section's deformation: [sec deformation 7]"
puts "a new section's resultant:   [sec resultant 7]"

sec trial 7 1 1 1 1 1 1 1 1
puts "resultant: [sec resultant 7]"
puts "tangent, a list of rows:"
foreach row [sec tangent 7] { puts "  $row" }
puts "initial tangent is the tangent: [expr {[sec initialTangent 7] eq [sec tangent 7]}]"
puts "flexibility (a copy of the tangent):"
foreach row [sec flexibility 7] { puts "  $row" }

puts "mass per unit area with rho:    [sec density -3]"
puts "mass per unit area without rho: [sec density 0]"
puts -nonewline [sec describe 0]

# Numbers as words and as lists, mixed.
sec trial -3 {0.001 0.002} 0.003 {0 0} 0 {} {0 0}
puts "deformation from words and lists: [sec deformation -3]"

# Results are copies: evaluating another section does not change them.
set before [sec resultant 7]
sec resultant -3
puts "7's resultant kept: [expr {$before eq [sec resultant 7]}]"

# The section has no history: commit and both reverts succeed and change nothing.
foreach command {commit revert revertToStart} {
  puts "sec $command 7: \"[sec $command 7]\""
}
puts "deformation after the reverts: [sec deformation 7]"

sec remove 0
puts "after removing 0: [sec tags]"
section Plenarix 0 1 1 0 1 1
puts "0 made again: [sec tags]"

# Any count of values can be set and read back.
sec trial 7 {}
puts "no values: \"[sec deformation 7]\""
sec trial 7 1 2 3
puts "three values: [sec deformation 7]"
