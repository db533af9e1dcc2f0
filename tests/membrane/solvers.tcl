# The direct and the multigrid solve agree, PETSc's options reach the solver, and a second solve
# of a changed model gives the new answer.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
model rectangle beam 1 {0 0 20 0 20 2 0 2} 40 4
model fix beam.left xy
model traction beam.right 0 -100
set tip [lindex [model nodes beam.right] end]
set direct [dict get [model solve] solver]
set v1 [lindex [model displacement $tip] 1]
set solved [model solve multigrid]
set v2 [lindex [model displacement $tip] 1]
if {abs($v1 - $v2) > 1e-8 * abs($v1)} { error "direct $v1 and multigrid $v2 differ" }
# (PETSc options on the command line may change the Krylov method, not the preconditioner.)
if {![string match "* + gamg" [dict get $solved solver]]} { error "multigrid solve used [dict get $solved solver]" }
if {[dict get $solved iterations] < 1} { error "multigrid took no iterations" }
set given [dict get [model solve direct {-ksp_type richardson -ksp_max_it 2 -ksp_convergence_test skip}] solver]
if {$given ne "richardson + cholesky (mumps)"} { error "options given to the solve were not used: $given" }
# Options given to one solve do not outlive it.
if {[dict get [model solve] solver] ne $direct} { error "an earlier solve's options stayed" }
puts "command line: $direct"
model traction beam.right 0 -100
model solve
set v3 [lindex [model displacement $tip] 1]
if {abs($v3 - 2 * $v1) > 1e-10 * abs($v1)} { error "twice the load gave $v3, not twice $v1" }
puts "direct: $v1, multigrid: $v2 ([dict get $solved iterations] iterations)"

# Unless a method is named, the solver follows the model's size, on one process as on several:
# a factorisation below 10^4 nodes, multigrid from 10^4 on; a named method holds at any size.
# Each case: elements across and along, the method asked for, the preconditioner expected (the
# Krylov method is left out: PETSc's options on the command line may change it).
foreach {nx ny method expected} {
  2 3332 automatic {* + cholesky (mumps)}
  99 99 automatic {* + gamg}
  99 99 direct {* + cholesky (mumps)}
  2 3332 multigrid {* + gamg}
} {
  model clear
  model rectangle s 1 [list 0 0 1 0 1 [expr {double($ny) / $nx}] 0 [expr {double($ny) / $nx}]] $nx $ny
  model fix s.left xy
  model traction s.right 1000 100
  set corner [lindex [model nodes s.right] end]
  set figures [expr {$method eq "automatic" ? [model solve] : [model solve $method]}]
  if {![string match $expected [dict get $figures solver]]} {
    error "$nx x $ny, $method: [dict get $figures solver], not $expected"
  }
  set answer($nx,$method) [model displacement $corner]
}
# The multigrid that stands in for the factorisation solves to 1e-13: the displacements agree
# with the factorisation's far below the named multigrid's 1e-10.
foreach a $answer(99,automatic) b $answer(99,direct) {
  if {abs($a - $b) > 1e-10 * abs($b)} { error "automatic multigrid $a and direct $b differ" }
}

# A run started by hand starts MPI alone through settings in its environment, which it removes
# once MPI has started: a program it starts (mpirun among them) inherits none of them.
foreach name {OMPI_MCA_ess_singleton_isolated OMPI_MCA_pml OMPI_MCA_btl HWLOC_PLUGINS_BLACKLIST} {
  if {[info exists env($name)]} { error "$name=$env($name) is left in the environment" }
}
