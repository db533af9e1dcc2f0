# A deformation history through a loop, recorded in XML and in plain text.
#
#   zdxhost history.tcl
#
# Two sections follow one cycle of membrane strain (up, down through zero to the opposite
# value, and back) in 16 steps. The forces of both go to history_forces.xml, their deformations and
# forces together to history_forceAndDeformation.txt (one line per step: the step, then section
# 1's 8 deformations and 8 forces, then section 2's).

section Plenarix 1 30 12 0.25 5 0.2 2.4
section Plenarix 2 210 70 0.3 27 0.01 7.85

recorder xml history_forces.xml {1 2} forces
recorder text history_forceAndDeformation.txt {1 2} forceAndDeformation

# Strain levels in steps of 0.0005: 1, 2, 3, 4, 3, 2, 1, 0, -1, ..., -4, ..., 0.
set levels {1 2 3 4 3 2 1 0 -1 -2 -3 -4 -3 -2 -1 0}
foreach level $levels {
  set e [expr {0.0005 * $level}]
  foreach tag [sec tags] {
    # Stretch in direction 1, contraction in direction 2, some in-plane shear.
    sec trial $tag $e [expr {-0.5 * $e}] [expr {0.5 * $e}] 0 0 0 0 0
    sec commit $tag
  }
  set step [record]
  if {$level == 4} {
    foreach tag [sec tags] { set peak($tag) [lrange [sec resultant $tag] 0 2] }
  }
}

puts "sections [sec tags]: $step steps recorded"
foreach tag [sec tags] {
  puts "section $tag, membrane forces at the peak: $peak($tag)"
}
