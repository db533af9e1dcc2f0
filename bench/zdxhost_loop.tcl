# Section evaluation through zdxhost's script commands, against the interpreter's own floor.
#
#   zdxhost zdxhost_loop.tcl ?COUNT?
#
# Times COUNT passes of a loop that sets a trial deformation and reads the resultant, and COUNT
# passes of the same loop calling an empty command with the same words instead. Prints two lines,
# "evaluate MICROSECONDS" and "empty MICROSECONDS", each the time of one pass (the faster of three
# runs), and nothing else on standard output.

set count [expr {[llength $argv] > 0 ? [lindex $argv 0] : 200000}]

section Plenarix 7 30 12 0.25 5 0.2 2.4
set deformation {0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002}

# The empty command takes the same words, so that the two loops differ only in what is called.
proc empty {args} {}

proc evaluateLoop {count deformation} {
  for {set i 0} {$i < $count} {incr i} {
    sec trial 7 $deformation
    sec resultant 7
  }
}

proc emptyLoop {count deformation} {
  for {set i 0} {$i < $count} {incr i} {
    empty trial 7 $deformation
    empty resultant 7
  }
}

# The fastest of three runs, in microseconds per pass.
proc fastest {loop count deformation} {
  set best {}
  for {set run 0} {$run < 3} {incr run} {
    set start [clock microseconds]
    $loop $count $deformation
    set elapsed [expr {double([clock microseconds] - $start) / $count}]
    if {$best eq {} || $elapsed < $best} { set best $elapsed }
  }
  return $best
}

# One short pass of each first, so that both loops are compiled before they are timed.
evaluateLoop 100 $deformation
emptyLoop 100 $deformation

puts "evaluate [fastest evaluateLoop $count $deformation]"
puts "empty [fastest emptyLoop $count $deformation]"
sec remove 7
