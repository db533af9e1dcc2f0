# The modal and transient analyses, the load steps, a single .vtu file and a picture of a
# cantilevered plate, printed by process 0 for check_dynamics.py to compare among runs on
# different numbers of processes. Each process checks that it keeps holding its own part of the
# model alone: its elements and nodes as after the mesh, after every command (on several
# processes fewer than the whole model's).
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002 1600
model rectangle plate 1 {0 0 1 0 1 0.2 0 0.2} 20 4 [lindex $argv 0]
model fix plate.left xy
model traction plate.right 0 100
proc held {} {
  set info [model info]
  return [list [dict get $info localElements] [dict get $info localNodes]]
}
set share [held]
if {[model processes] > 1 && [lindex $share 0] >= [dict get [model info] elements]} {
  error "process [model rank] holds all [lindex $share 0] elements"
}
proc still {after} {
  global share
  if {[held] ne $share} { error "process [model rank] holds [held] elements and nodes after $after, not $share" }
}
set frequencies [model modes 6 -pvd modes.pvd]
still "model modes"
set tip [lindex [model nodes plate.right] end]
set middle [lindex [model nodes plate.bottom] 10]
set shapes {}
foreach mode {1 2 3} {
  foreach node [list $tip $middle] { lappend shapes {*}[model mode $mode $node] }
}
set figures [model dynamic -times {0 0.003 in 30} -record $tip -pvd plate.pvd -output plate.txt]
still "model dynamic"
model steps steps.pvd 3
still "model steps"
model vtu plate.vtu
model vtu plate_text.vtu -ascii
still "model vtu"
model picture plate.png N11
still "model picture"
# A file that cannot be written fails the command on every process alike (none waits for
# another), and leaves the model as it was.
foreach command {{model vtu missing/plate.vtu} {model vtu missing/plate.vtu -ascii} {model picture missing/plate.png N11}
                 {model modes 2 -pvd missing/modes.pvd} {model steps missing/steps.pvd 2}} {
  if {![catch $command message] || ![string match "*missing*" $message]} {
    error "$command on process [model rank]: $message"
  }
  still $command
}
set steps [concat [model displacement $tip] [model reaction [lindex [model nodes plate.left] 0]]]
# A damped motion with the lumped mass from the static solution, driven by a displacement imposed
# on the loaded edge (moving it changes the internal forces at every step).
model impose plate.right y 1e-5
model solve
model dynamic -times {0 0.002 in 20} -start solution -impose {0 1 0.002 2} -rayleigh {200 1e-6} -mass lumped \
  -record [list $tip $middle]
still "a damped motion"
set damped [concat [model record ux_$tip] [model record vy_$tip] [model record uy_$middle] [model record kinetic] \
  [model record strain]]
# A stiffness without thickness is refused naming one of its nodes, a node of the model on every
# process (each holds part of the model, and the node may be another process's).
section Plenarix 2 181e9 10.3e9 0.28 7.17e9 0.0 1600
model clear
model rectangle thin 2 {0 0 1 0 1 0.2 0 0.2} 20 4
model fix thin.left xy
if {![catch {model solve} message] || ![regexp {the stiffness of node (\d+) in x is 0, not positive} $message - node]
    || [lsearch -exact [model nodes] $node] < 0} {
  error "process [model rank]: a stiffness without thickness gave: $message"
}
if {[model rank] == 0} {
  puts "frequencies $frequencies"
  puts "shape $shapes"
  puts "ux [model record ux_$tip]"
  puts "uy [model record uy_$tip]"
  puts "kinetic [model record kinetic]"
  puts "factorisations [dict get $figures factorisations]"
  puts "steps $steps"
  puts "damped $damped"
}
