# A static analysis in load steps: an orthotropic strip (graphite/epoxy, fibres at 30 degrees)
# held at its left end, pulled by a traction on its right end and with its bottom right corner
# moved down, both scaled by the load factor {0 0 1 1} (a ramp) over four steps. Each step is
# solved, its sections committed and its results written as load_steps_000k.vtu; ParaView opens
# the series as load_steps.pvd. The model is linear, so each step's results are the factor times
# those of the whole load: checked at the loaded corner against one solve of the whole load.
set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002
section Plenarix 1 $E1 $E2 $nu $G $h
model rectangle strip 1 {0 0 10 0 10 1 0 1} 20 4 quad -angle 30
model fix strip.left xy
model traction strip.right 1000 0
set corner [lindex [model nodes strip.bottom] end]
model impose $corner y -1e-4
model solve
set whole [model displacement [lindex [model nodes strip.top] end]]

set files [model steps load_steps.pvd 4]
set corner [lindex [model nodes strip.top] end]
foreach file $files k {1 2 3 4} {
  if {![file exists $file]} { error "load steps: $file was not written" }
}
# The last step's factor is 1: its results are those of the whole load.
foreach u [model displacement $corner] w $whole {
  if {abs($u - $w) > 1e-12 * abs($w)} { error "load steps: the last step's displacement $u is not $w" }
}
set f [open load_steps.pvd]; set collection [read $f]; close $f
set listed [regexp -all -inline {timestep="([^"]*)" part="0" file="([^"]*)"} $collection]
if {[llength $listed] != 12} { error "load steps: load_steps.pvd lists [expr {[llength $listed] / 3}] steps, not 4" }
foreach {all time file} $listed {
  puts [format "step at time %s: %s" $time $file]
}
puts [format "top right corner at the last step: %.6e %.6e" {*}[model displacement $corner]]
