# One run of the parallel scaling benchmark (tools/parallel-bench): a strip 1 wide and NY / NX
# high of NX x NY quadrilaterals, clamped on one side and pulled and sheared on the other, solved
# by CG + GAMG (to 1e-10) on however many processes mpirun started; with PVTU, the results are
# then written to that .pvtu file, one piece per process. Process 0 prints one line of figures:
#
#   processes elements unknowns mesh distribute number assemble solve recover iterations ux uy write
#
# the times in seconds (mesh: the model command, which makes each process's block of the mesh;
# write: the .pvtu, 0 without one), ux uy the displacement of the corner (1, NY / NX). Each process
# prints on its own standard error
#
#   peak RANK PEAK_MB MESH_MB SHARED_MB
#
# its peak resident size at the end and after the mesh, and the part of its resident size that is
# mapped files (the program and its shared libraries, the same pages in every process).
lassign $argv nx ny pvtu
# (Words after NX NY that are not a .pvtu file are PETSc's options, read by PETSc itself.)
if {![string match *.pvtu $pvtu]} { set pvtu "" }
proc status {key} {
  set f [open /proc/self/status]
  set text [read $f]
  close $f
  if {![regexp "$key:\\s+(\\d+)" $text -> kilobytes]} { return 0 }
  return [expr {$kilobytes / 1024.0}]
}
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
set height [expr {double($ny) / $nx}]
set began [clock microseconds]
model rectangle square 1 [list 0 0 1 0 1 $height 0 $height] $nx $ny
set mesh [expr {([clock microseconds] - $began) * 1e-6}]
set meshPeak [status VmHWM]
model fix square.left xy
model traction square.right 1000 100
model solve multigrid
# The corner (1, NY / NX): the right side's last node.
set tip [model displacement [lindex [model nodes square.right] end]]
set write 0
if {$pvtu ne ""} {
  set began [clock microseconds]
  model vtu $pvtu
  set write [expr {([clock microseconds] - $began) * 1e-6}]
}
set info [model info]
puts stderr [format "peak %d %.0f %.0f %.0f" [model rank] [status VmHWM] $meshPeak [status RssFile]]
puts [format "%d %d %d %.3f %.3f %.3f %.3f %.3f %.3f %d %.17g %.17g %.3f" [model processes] \
        [dict get $info elements] [dict get $info unknowns] $mesh [dict get $info distributeSeconds] \
        [dict get $info numberSeconds] [dict get $info assembleSeconds] [dict get $info solveSeconds] \
        [dict get $info recoverSeconds] [dict get $info iterations] {*}$tip $write]
