# The modal and transient analyses of a model of NX x NY quadrilaterals (10^5 by default): the
# time of one static solve, of 10 modes, and of one transient step that reuses the factorisation
# (the difference between runs of 1 and of 1 + STEPS steps, divided by STEPS), each the fastest and
# the median of REPEAT runs, one process. Prints one line per figure and the step's ratio to the
# static solve.
#
#   zdxhost bench/membrane_dynamics.tcl ?NX NY? ?STEPS? ?REPEAT?
set nx 500; set ny 200; set steps 20; set repeat 3
if {$argc >= 2} { lassign $argv nx ny }
if {$argc >= 3} { set steps [lindex $argv 2] }
if {$argc >= 4} { set repeat [lindex $argv 3] }
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002 1600
model rectangle plate 1 [list 0 0 [expr {$nx / double($ny)}] 0 [expr {$nx / double($ny)}] 1 0 1] $nx $ny
model fix plate.left xy
model traction plate.right 1000 100

proc seconds {script} {
  set began [clock microseconds]
  uplevel 1 $script
  return [expr {([clock microseconds] - $began) * 1e-6}]
}
proc figures {name values} {
  set sorted [lsort -real $values]
  set median [lindex $sorted [expr {[llength $sorted] / 2}]]
  puts [format "%-28s min %.4f s  median %.4f s  max %.4f s" $name [lindex $sorted 0] $median [lindex $sorted end]]
  return $median
}

set static {}; set modes {}; set one {}; set many {}
for {set r 0} {$r < $repeat} {incr r} {
  lappend static [seconds { model solve direct }]
  lappend modes [seconds { set f [model modes 10] }]
  lappend one [seconds { model dynamic -times {0 1e-5 in 1} }]
  lappend many [seconds { set result [model dynamic -times [list 0 [expr {1e-5 * (1 + $steps)}] in [expr {1 + $steps}]]] }]
}
puts "model: [dict get [model info] elements] elements, [dict get [model info] unknowns] unknowns; load [lindex [exec cat /proc/loadavg] 0]"
set s [figures "static solve" $static]
figures "10 modes" $modes
puts "  lowest frequencies (Hz): [lrange $f 0 2] ..."
set d1 [figures "transient, 1 step" $one]
set dn [figures "transient, [expr {1 + $steps}] steps" $many]
set step [expr {($dn - $d1) / $steps}]
puts [format "%-28s %.4f s (%.1f%% of a static solve); %s" "one step (median difference)" $step [expr {100 * $step / $s}] $result]
