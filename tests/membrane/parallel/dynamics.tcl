# The modal and transient analyses of a cantilevered plate, printed by process 0 for
# check_dynamics.py to compare among runs on different numbers of processes.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002 1600
model rectangle plate 1 {0 0 1 0 1 0.2 0 0.2} 20 4 [lindex $argv 0]
model fix plate.left xy
model traction plate.right 0 100
set frequencies [model modes 6]
set tip [lindex [model nodes plate.right] end]
set shape [model mode 1 $tip]
set figures [model dynamic -times {0 0.003 in 30} -record $tip -pvd plate.pvd -output plate.txt]
if {[model rank] == 0} {
  puts "frequencies $frequencies"
  puts "shape $shape"
  puts "uy [model record uy_$tip]"
  puts "kinetic [model record kinetic]"
  puts "factorisations [dict get $figures factorisations]"
}
