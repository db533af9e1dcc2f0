# One run of the parallel scaling benchmark (tools/parallel-bench): a unit square of NX x NY
# quadrilaterals, clamped on one side and pulled and sheared on the other, solved by CG + GAMG
# (to 1e-10) on however many processes mpirun started. Process 0 prints one line of figures:
# processes elements unknowns mesh distribute number assemble solve recover iterations, the times
# in seconds, the mesh phase the model command's (every process builds the whole description).
lassign $argv nx ny
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
set began [clock microseconds]
model rectangle square 1 [list 0 0 1 0 1 [expr {double($ny) / $nx}] 0 [expr {double($ny) / $nx}]] $nx $ny
set mesh [expr {([clock microseconds] - $began) * 1e-6}]
model fix square.left xy
model traction square.right 1000 100
model solve multigrid
set info [model info]
# Each process's own peak resident size, on its own standard error.
puts stderr [format "peak %d %.0f" [model rank] [dict get $info peakMegabytes]]
puts [format "%d %d %d %.3f %.3f %.3f %.3f %.3f %.3f %d" [model processes] [dict get $info elements] \
        [dict get $info unknowns] $mesh [dict get $info distributeSeconds] [dict get $info numberSeconds] \
        [dict get $info assembleSeconds] [dict get $info solveSeconds] [dict get $info recoverSeconds] \
        [dict get $info iterations]]
