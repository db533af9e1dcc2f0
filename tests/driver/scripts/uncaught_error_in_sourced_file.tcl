# An error raised by Tcl itself in a procedure of another file, called through a caught and
# re-raised error: each line names where the command stands.
set helper [open helper.tcl w]
puts $helper "proc stiffness {tag} {"
puts $helper "  return \[lindex \$missing 0\]"
puts $helper "}"
close $helper
source helper.tcl

proc check {} {
  if {[catch {sec resultant 1} message]} {
    puts "caught: $message"
  }
  stiffness 1
}
check
