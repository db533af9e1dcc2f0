# An uncaught error inside loops: the first line names the innermost failing command, the second the
# top-level command that reached it.
section Plenarix 7 30 12 0.25 5 0.2 2.4
set step 0
foreach strain {0.001 0.002 bad} {
  incr step
  if {$step > 0} {
    sec trial 7 $strain 0 0 0 0 0 0 0
  }
}
