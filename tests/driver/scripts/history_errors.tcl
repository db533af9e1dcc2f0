# Every refused history, check and plot, caught: the message, and nothing kept or written.
proc try {script} {
  if {[catch {uplevel 1 $script} message]} {
    puts "error: $message"
  } else {
    puts "ok: $message"
  }
}
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
set times {0 1 in 10}

try { history run h 1 -times $times -deformation {eps33 0} }
try { history run h 1 -times $times -deformation {N11 0} }
try { history run h 1 -times $times -resultant {eps22 0} }
try { history run h 1 -times $times -resultant {8 0} }
try { history run h 1 -times $times -deformation {eps11} }
try { history run h 1 -times {0 1 1} }
try { history run h 1 -times {0 2 1 in 3} }
try { history run h 1 -times {0 x} }
try { history run h 1 -times {0} }
try { history run h 1 -times {} }
try { history run h 1 -deformation {eps11 0} }
try { history run h 1 -times $times -deformation {eps11 {0 0 1 1 0.5 2}} }
try { history run h 1 -times $times -deformation {eps11 {0 0 1}} }
try { history run h 1 -times $times -deformation {eps11 {0 nan}} }
try { history run h 1 -times $times -resultant {N22 inf} }
try { history run h 1 -times $times -resultant {N22 {0 0 1 -inf}} }
try { history run h 1 -times $times -deformation {eps11 {0 zero}} }
try { history run h 1 -times $times -deformation {eps22 0} -resultant {N22 0} }
try { history run h 1 -times $times -deformation {1 0} -resultant {1 0} }
try { history run h 1 -times $times -deformation {eps11 0 0 1} }
try { history run h 9 -times $times }
try { history run h x -times $times }
try { history run h 1 -times $times -output no/such/folder/h.res }
try { history run h 1 -times $times -output . }
try { history run h 1 -times $times -tolerance {-1} }
try { history run h 1 -times $times -tolerance {1 2 3} }
try { history run h 1 -times $times -iterations 0 }
# One past the most corrections a step may be allowed (1000000), and far past it.
try { history run h 1 -times $times -iterations 1000001 }
try { history run h 1 -times $times -iterations 2000000 }
# Words of the wrong kind, refused by the readers every command family shares.
try { history run h 1 -times $times -iterations many }
try { history run h 1 -times "\{" }
try { history run h 1 -times $times -tolerance {1 x} }
try { history run h 1 -times $times -record maybe }
try { history run h 1 -times $times -keep maybe }
try { history run h 1 -times $times -format xml }
try { history run h 1 -times $times -speed 2 }
try { history run h 1 -times $times -output }
try { history run h 1 -times $times -times $times }
try { history run "" 1 -times $times }
try { history frobnicate }
try { history run h }
# Resultant-controlled sets the section cannot answer.
try { history run h 1 -times $times -resultant {M11 0} }
try { history run h 1 -times $times -resultant {N11 0 Q13 0 Q23 0} }
puts "names after the refusals: [list [history names]]"
puts "files after the refusals: [lsort [glob -nocomplain *.res]]"

# A history that cannot converge: the bending block is regular, but this section never answers a
# bending resultant. The rows before the failing step stay, in the table and in the file.
try { history run bend 1 -times $times -deformation {eps11 {0 0 1 0.001}} \
          -resultant {M11 {0 0 0.5 0 1 1} M22 0} -iterations 5 -output bend.res }
puts "error code: $errorCode"
puts "rows kept: [llength [history rows bend]]"
puts "last time kept: [lindex [history column bend time] end]"

# A per-step procedure that fails stops the history with its message.
proc broken {step row} { if {$step == 2} { error "no more" } }
try { history run each 1 -times $times -each broken }
puts "rows kept: [llength [history rows each]]"

history run good 1 -times $times -deformation {eps11 {0 0 1 0.001}}
set reference [open reference.txt w]
puts $reference "# time N11\n0 0\n1 362000"
close $reference
try { check nothing N11 -value 0 }
try { check good N99 -value 0 }
try { check good N11 }
try { check good N11 -value 0 -expr {$N11} }
try { check good N11 -value zero }
try { check good N11 -value 0 -abs -1 }
try { check good N11 -value 0 -at 0.55 }
try { check good N11 -expr {$nothing * 2} }
try { check good N11 -reference reference.txt -referenceColumn N22 }
try { check good eps22 -reference reference.txt }
try { check good N11 -reference missing.txt }
try { check good N11 -referenceColumn N11 -value 0 }
puts "checks: [report counts]"
try { report junit no/such/folder/report.xml }

try { plot h.jpg good -y N11 }
try { plot h.png nothing -y N11 }
try { plot h.png good -y N99 }
try { plot h.png good }
try { plot h.png {} -y N11 }
set env(ZDX_PYTHON3) /nonexistent/python3
try { plot h.png good -y N11 }
puts "files at the end: [lsort [glob -nocomplain *]]"
