# A million quadrilaterals end to end: the structured mesh, the solve (direct or multigrid, the
# first argument) and the .vtu output, as a user's script runs them.
set method [expr {$argc > 0 ? [lindex $argv 0] : "multigrid"}]
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
model rectangle square 1 {0 0 1 0 1 1 0 1} 1000 1000
model fix square.left xy
model traction square.right 1000 100
puts [model solve $method]
puts [model info]
model vtu [file join [file dirname [info script]] .. build bench membrane million.vtu]
file delete [file join [file dirname [info script]] .. build bench membrane million.vtu]
