# The mass, modal and transient analyses of the membrane model: bad input refused before anything
# is written, the bounds that the consistent and the lumped mass put on a bar's frequency, energy
# kept by a long free vibration, damping that takes it away, imposed motion, and a step that does
# not converge.
set failures 0
proc expect {script pattern} {
  if {![catch {uplevel 1 $script} message]} {
    puts "NOT REFUSED: $script"
    incr ::failures
  } elseif {![string match $pattern $message]} {
    puts "WRONG MESSAGE for $script:\n  $message\n  expected $pattern"
    incr ::failures
  }
}
proc fail {text} {
  puts $text
  incr ::failures
}

set E1 181e9; set E2 10.3e9; set nu 0.28; set G 7.17e9; set h 0.002; set rho 1600
section Plenarix 1 $E1 $E2 $nu $G $h $rho
section Plenarix 2 $E1 $E2 $nu $G $h
section Plenarix 3 $E1 $E2 $nu $G $h nan
set Q11 [expr {$E1 / (1 - $nu * $nu * $E2 / $E1)}]

# --- Bad input: each a clear error naming the word, and no file made.
model rectangle s 1 {0 0 1 0 1 0.1 0 0.1} 4 1
model fix s.left x
model fix [model nodes] y
expect {model dynamic -times {0 0.001 in 10} -beta 0} {model dynamic: Newmark's -beta and -gamma must be positive and finite (beta 0, gamma 0.5)}
expect {model dynamic -times {0 0.001 in 10} -gamma nan} {model dynamic: Newmark's -beta and -gamma must be positive and finite (beta 0.25, gamma nan)}
expect {model dynamic -times {0 0.001 in 10} -beta inf} {model dynamic: Newmark's -beta and -gamma must be positive and finite (beta inf, gamma 0.5)}
expect {model dynamic -times {0 0.002 0.001} -output never.txt -pvd never.pvd} {model dynamic: -times: *increase*}
expect {model dynamic -times {0 0 in 3} -output never.txt} {model dynamic: -times: *}
expect {model dynamic -times {0 -0.001 in 3}} {model dynamic: -times: *}
expect {model dynamic -times {0 0.001 in 0}} {model dynamic: -times: *}
expect {model dynamic -times {0 inf}} {model dynamic: -times: *}
expect {model dynamic} {model dynamic: the option -times is required*}
expect {model dynamic -times {0 1} -load {0 1 2}} {model dynamic: -load*}
foreach given {{1} {-1 0} {1 nan} {1 2 3}} {
  expect [list model dynamic -times {0 1} -rayleigh $given] "model dynamic: -rayleigh takes ALPHAM BETAK, finite and not negative (C = alphaM M + betaK K), but got \"$given\""
}
expect {model dynamic -times {0 1} -mass heavy} {model dynamic: -mass must be consistent or lumped, not "heavy"}
expect {model dynamic -times {0 1} -record 999} {model dynamic: no node with tag 999}
expect {model dynamic -times {0 1} -start solution} {model dynamic: -start solution: there is no static solution*}
foreach given {0 -1e-9 inf nan} {
  expect [list model dynamic -times {0 1} -tolerance $given] "model dynamic: -tolerance must be positive and finite, but got \"$given\""
}
expect {model dynamic -times {0 1} -iterations 0} {model dynamic: -iterations must be at least 1, but got "0"}
# Words that are not what an option takes, refused in the words of every command family.
foreach {option given what} {
  -times "\{0 1" {a list}  -rayleigh "\{" {a list}  -load "\{" {a list}  -record "\{" {a list}
  -gamma x {a number}  -beta {} {a number}  -rayleigh {1 x} {a number}  -load {0 x} {a number}
  -tolerance x {a number}  -iterations x {an integer count}  -iterations 1.5 {an integer count}
} {
  set bad [lindex [split $given] end]
  if {$what eq "a list"} { set bad $given }
  set script [list model dynamic]
  if {$option ne "-times"} { lappend script -times {0 1} }
  expect [concat $script [list $option $given]] "model dynamic: $option: expected $what but got \"$bad\""
}
expect {model dynamic -times {0 1} -load nan} {model dynamic: -load holds nan, which is not finite}
expect {model dynamic -times {0 1} -format xml} {model dynamic: -format must be text or csv, but got "xml"}
expect {model dynamic -times {0 1} -pvd never.vtu} {model dynamic: a series is written to a .pvd file*}
expect {model dynamic -times {0 1} -output no/such/folder/x.txt} {model dynamic: -output: *}
expect {model dynamic -times {0 1} -frobnicate 1} {model dynamic: unknown option "-frobnicate"*}
expect {model modes 0} {model modes: the mode count must be at least 1, not 0}
expect {model modes x} {model modes: expected an integer mode count but got "x"}
expect {model modes 1.5} {model modes: expected an integer mode count but got "1.5"}
expect {model modes 1 -mass heavy} {model modes: -mass must be consistent or lumped, not "heavy"}
expect {model modes 21} {model modes: the mode count 21 is larger than the 20 unknowns of the model}
# 20 unknowns, of which 2 (ux on the left edge) and 10 (uy) are held.
expect {model modes 9 -pvd never.pvd} {model modes: the mode count 9 is larger than the 8 free unknowns of the model}
expect {model mode 1 1} {model mode: there are no modes of the model as it is now; run "model modes" first}
expect {model record ux_1} {model record: no transient analysis has run yet*}
foreach file {never.txt never.pvd never_00000.vtu} {
  if {[file exists $file]} { fail "a refused analysis wrote $file" }
}

# A section without a density, or with one that is not finite, has no mass to move.
foreach {tag pattern} {2 {*section 2 (element *) has no mass: its area density is 0;*rho*}
                       3 {*section 3 (element *) has an area density that is not finite (nan)*density*}} {
  model clear
  model rectangle s $tag {0 0 1 0 1 0.1 0 0.1} 4 1
  model fix s.left xy
  expect {model modes 1} "model modes: $pattern"
  expect {model dynamic -times {0 1e-4 in 2} -output never.txt} "model dynamic: $pattern"
  if {[file exists never.txt]} { fail "a refused analysis wrote never.txt" }
}

# A section whose stiffness is infinite (1 - nu^2 E2/E1 = 0) is refused before the first step,
# as the static solve refuses it, instead of "converging" to accelerations that are not numbers.
section Plenarix 5 $E1 $E1 1.0 $G $h $rho
model clear
model rectangle s 5 {0 0 1 0 1 0.1 0 0.1} 4 1
model fix s.left xy
model traction s.right 0 100
expect {model dynamic -times {0 1e-4 in 2} -output never.txt} \
  {model dynamic: the stiffness matrix has diagonal entries that are not finite*}
if {[file exists never.txt]} { fail "a refused analysis wrote never.txt" }

# A mechanism is refused as the static solve refuses it.
model clear
model rectangle s 1 {0 0 1 0 1 0.1 0 0.1} 4 1
model fix [model nodes] y
expect {model modes 1} {model modes: the model is not held against rigid-body motion*}
expect {model dynamic -times {0 1e-4}} {model dynamic: the model is not held against rigid-body motion*}
# A section without shear stiffness: held, but its stiffness is singular.
section Plenarix 4 $E1 $E2 $nu 0 $h $rho
model clear
model rectangle s 4 {0 0 1 0 1 0.1 0 0.1} 4 2
model fix s.left xy
expect {model modes 2} {model modes: the stiffness matrix is singular: the factorisation (MUMPS) found * null pivots*}

# --- The first frequency of the bar of longitudinal_modes.tcl, f1 = sqrt(Q11 / rho) / (4 L):
# the consistent mass bounds it from above (a Rayleigh-Ritz bound), the lumped one from below, on
# quadrilaterals and on triangles, both within 0.1%.
set exact [expr {sqrt($Q11 / $rho) / 4.0}]
foreach kind {quad tri} {
  model clear
  model rectangle strip 1 {0 0 1 0 1 0.1 0 0.1} 100 1 $kind
  model fix strip.left x
  model fix [model nodes] y
  set consistent [lindex [model modes 1] 0]
  set lumped [lindex [model modes 1 -mass lumped] 0]
  if {!($lumped < $exact && $exact < $consistent)} {
    fail "bar ($kind): not lumped $lumped < exact $exact < consistent $consistent"
  }
  foreach f [list $consistent $lumped] {
    if {abs($f - $exact) > 1e-3 * $exact} { fail "bar ($kind): $f Hz is not within 0.1% of $exact Hz" }
  }
}

# Mass-normalised shapes: for the bar, phi(x) = sqrt(2 / (rho h W L)) sin(pi x / (2 L)) to the
# mesh's accuracy; at the free end sqrt(2 / m) with m the strip's mass.
model clear
model rectangle strip 1 {0 0 1 0 1 0.1 0 0.1} 100 1
model fix strip.left x
model fix [model nodes] y
model modes 1
set tip [lindex [model nodes strip.right] 0]
set phi [lindex [model mode 1 $tip] 0]
set expected [expr {sqrt(2.0 / ($rho * $h * 0.1 * 1.0))}]
if {abs($phi - $expected) > 1e-3 * $expected} { fail "the tip of the mass-normalised first mode is $phi, not $expected" }

# --- Energy: an undamped free vibration of a cantilevered plate of quadrilaterals and triangles,
# released from its static deflection, keeps 1/2 v.M v + 1/2 u.K u to 1e-10 relative in every
# one of 3000 steps (about 17 periods of its first mode) with average acceleration; a linear model
# factorises once.
foreach kind {quad tri} {
  model clear
  model rectangle plate 1 {0 0 1 0 1 0.2 0 0.2} 20 4 $kind
  model fix plate.left xy
  model traction plate.right 0 100
  model solve
  set result [model dynamic -times {0 0.06 in 3000} -start solution -load 0]
  if {[dict get $result factorisations] != 1} { fail "a linear model factorised [dict get $result factorisations] times" }
  set previous {}
  set step 0
  foreach k [model record kinetic] s [model record strain] {
    set e [expr {$k + $s}]
    if {$previous ne {} && abs($e - $previous) > 1e-10 * $previous} {
      fail "energy ($kind): step $step changes the energy from $previous to $e"
      break
    }
    set previous $e
    incr step
  }
  # The release turns strain energy into kinetic energy and back.
  set kinetic [model record kinetic]
  if {[tcl::mathfunc::max {*}$kinetic] < 0.5 * [lindex [model record strain] 0]} {
    fail "energy ($kind): the plate does not swing"
  }
}

# --- Damping: with Rayleigh damping the energy of the same release falls at every step.
set result [model dynamic -times {0 0.006 in 300} -start solution -load 0 -rayleigh {200 1e-6}]
set previous {}
foreach k [model record kinetic] s [model record strain] {
  set e [expr {$k + $s}]
  if {$previous ne {} && $e > $previous} { fail "damping: the energy grew from $previous to $e"; break }
  set previous $e
}
if {!($previous < 0.9 * ([lindex [model record strain] 0]))} { fail "damping: the energy did not fall" }

# --- Fibre angles: a plate at its static solution under the same constant load is in
# equilibrium, so it stays there, whichever way its fibres run (the motion's forces and tangent
# see each element's angle as the static solve does).
foreach angle {0 30 90} {
  model clear
  model rectangle tilted 1 {0 0 1 0 1 0.2 0 0.2} 4 2 -angle $angle
  model fix tilted.left xy
  model traction tilted.right 1000 200
  model solve
  set corner [lindex [model nodes tilted.right] end]
  model dynamic -times {0 0.0001 in 10} -start solution -load 1 -record $corner
  set ux0 [lindex [model record ux_$corner] 0]
  set uy0 [lindex [model record uy_$corner] 0]
  set scale [expr {hypot($ux0, $uy0)}]
  foreach ux [model record ux_$corner] uy [model record uy_$corner] {
    if {hypot($ux - $ux0, $uy - $uy0) > 1e-9 * $scale} {
      fail "fibres at $angle degrees: the plate leaves its static solution ($ux0 $uy0, then $ux $uy)"
      break
    }
  }
}

# --- Imposed motion: the free end of the bar pulled slowly (over 50 periods) to 1e-6 stretches
# it evenly, as a static pull would: the middle moves half as far, the velocity is the ramp's.
model clear
model rectangle strip 1 {0 0 1 0 1 0.1 0 0.1} 20 1
model fix strip.left x
model fix [model nodes] y
model impose strip.right x 1e-6
set period [expr {4.0 / sqrt($Q11 / $rho)}]
set T [expr {50 * $period}]
foreach node [model nodes] {
  lassign [model coordinates $node] x y
  if {$x == 0.5 && $y == 0} { set middle $node }
  if {$x == 1 && $y == 0} { set end $node }
}
model dynamic -times [list 0 $T in 2000] -impose [list 0 0 $T 1] -record [list $middle $end] -output motion.txt
set u [lindex [model record ux_$middle] end]
if {abs($u - 0.5e-6) > 0.01 * 0.5e-6} { fail "imposed motion: the middle moved $u, not 0.5e-6" }
# The ramp's velocity jumps at the start, and the trapezoidal rule of average acceleration then
# gives the pulled end velocities that alternate about the ramp's: the mean of two steps is it.
set v [expr {([lindex [model record vx_$end] 1000] + [lindex [model record vx_$end] 1001]) / 2}]
if {abs($v - 1e-6 / $T) > 1e-9 * 1e-6 / $T} { fail "imposed motion: the end's velocity is $v, not [expr {1e-6 / $T}]" }
set columns [model record]
if {$columns ne [list time ux_$middle uy_$middle vx_$middle vy_$middle ax_$middle ay_$middle \
                      ux_$end uy_$end vx_$end vy_$end ax_$end ay_$end kinetic strain]} {
  fail "the columns are $columns"
}
set file [open motion.txt]
set header [gets $file]
set rows 0
while {[gets $file line] >= 0} { incr rows }
close $file
if {$header ne "# [join $columns]" || $rows != 2001} { fail "motion.txt: header \"$header\" and $rows rows" }

# --- A step that does not converge (after the third correction with a tangent assembled anew at
# the trial state): the copies go back, the rows before it are kept.
# Its series keeps the state before it, listed in a complete collection.
expect {model dynamic -times {0 1e-5 in 5} -tolerance 1e-300 -iterations 4 -load 0 -output failed.txt -pvd failed.pvd} \
    {model dynamic: step 1 (time *) did not converge in 4 iterations*; 1 rows kept}
if {[llength [model record time]] != 1} { fail "a failed analysis kept [llength [model record time]] rows, not 1" }
if {![file exists failed.txt]} { fail "a failed analysis did not keep its file of complete rows" }
set file [open failed.pvd]
set listed [regexp -all -inline {file="[^"]*"} [read $file]]
close $file
if {[llength $listed] != 1 || [lindex $listed 0] ne {file="failed_00000.vtu"} || ![file exists failed_00000.vtu] || [file exists failed_00001.vtu]} {
  fail "a failed analysis's series lists $listed"
}

if {$failures > 0} { error "$failures dynamics checks failed" }
puts "dynamics checks passed"
