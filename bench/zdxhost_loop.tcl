# A script loop of zdxhost's commands, as a user would time it or count its instructions:
#
#   zdxhost bench/zdxhost_loop.tcl ?COUNT? ?KIND?
#   valgrind --tool=callgrind build/bench/host/driver/zdxhost bench/zdxhost_loop.tcl 100000 pair
#
# Runs COUNT steps of one kind of loop once and prints "KIND MICROSECONDS", the time of one step:
#   pair     sec trial 7 $d; sec resultant 7   (the default)
#   trial    sec trial 7 $d
#   tangent  sec tangent 7
#   text     record, with a text recorder of "forces" on section 7
#   xml      record, with an XML recorder of "forces" on section 7
#   empty    the loop with no command in it
# The recorders write into a file in the temporary folder that is removed at the end. Under
# callgrind, the instructions of one step are the difference of two runs of different COUNTs divided
# by the difference of the COUNTs (tools/bench does this). The floor that a command call costs in
# the interpreter is measured by bench_driver, beside each command, with a command written in C.

set count [expr {[llength $argv] > 0 ? [lindex $argv 0] : 200000}]
set kind [expr {[llength $argv] > 1 ? [lindex $argv 1] : "pair"}]

section Plenarix 7 30 12 0.25 5 0.2 2.4
set deformation {0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002}
sec trial 7 $deformation

set bodies {
  pair    {sec trial 7 $d; sec resultant 7}
  trial   {sec trial 7 $d}
  tangent {sec tangent 7}
  text    {record}
  xml     {record}
  empty   {}
}
if {![dict exists $bodies $kind]} {
  error "unknown kind \"$kind\": must be one of [join [dict keys $bodies] {, }]"
}
set file [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] "zdxhost_loop.[pid].$kind"]
if {$kind in {text xml}} { set recorder [recorder $kind $file 7 forces] }

proc loop {count d} [string map [list BODY [dict get $bodies $kind]] {
  for {set i 0} {$i < $count} {incr i} { BODY }
}]

set start [clock microseconds]
loop $count $deformation
puts "$kind [expr {double([clock microseconds] - $start) / $count}]"

if {[info exists recorder]} {
  recorder close $recorder
  file delete $file
}
sec remove 7
