# Run with --strict: a Newmark pair outside the unconditionally stable range is refused before
# anything runs (without --strict it is a warning and the analysis runs).
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002 1600
model rectangle s 1 {0 0 1 0 1 0.1 0 0.1} 4 1
model fix s.left xy
foreach {gamma beta pattern} {
  0.4 0.25 {model dynamic: Newmark's -gamma 0.4 -beta 0.25 is unstable (gamma < 1/2*(--strict: not run)}
  0.5 0.2 {model dynamic: Newmark's -gamma 0.5 -beta 0.2 is only conditionally stable (beta < gamma/2)*(--strict: not run)}
} {
  if {![catch {model dynamic -times {0 1e-4 in 2} -gamma $gamma -beta $beta -output strict.txt} message]} {
    error "--strict did not refuse gamma $gamma beta $beta"
  }
  if {![string match $pattern $message]} { error "wrong message: $message" }
  if {[file exists strict.txt]} { error "a refused analysis wrote strict.txt" }
}
# Inside the range: runs.
model dynamic -times {0 1e-4 in 2} -gamma 0.6 -beta 0.3025
puts "strict Newmark checks passed"
