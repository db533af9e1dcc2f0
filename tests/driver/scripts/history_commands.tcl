# The history commands' values and files: rows, columns, names, tables in both formats, recorders
# fed by a history, a per-step procedure that ends it early, and a plot of two histories.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
section Plenarix 2 38.6e9 8.27e9 0.26 4.14e9 0.001
recorder text forces.txt 1 forces

proc seen {step row} {
  global last
  set last [list $step [lindex $row 0] [lindex $row 9]]
  if {$step == 3} { return -code break }
}
puts "rows of a: [history run a 1 -times {0 1 in 4} -deformation {0 {0 0 1 0.001}} -resultant {1 0 2 0} -record yes -each seen]"
puts "last seen: $last"
puts "columns: [history columns]"
puts "eps22 of a: [history column a eps22]"
puts "row 1 of a: [lindex [history rows a] 1]"
puts "rows of b: [history run b 2 -times {0 2 in 2} -deformation {eps11 {0 0 2 0.002} kappa11 0.1} -output b.csv]"
puts "rows of c: [history run c 1 -times {0 2 in 2} -deformation {eps11 {0 0 2 0.002}} -output c.res -format csv]"
history write a a.res
history write a a.txt csv
puts "names: [history names]"
history delete c
puts "names: [history names]"
# A second run under a name replaces the table.
history run b 2 -times {0 1} -deformation {gamma12 {0 0 1 0.01}}
puts "b again: [history rows b]"
plot ab.svg {a b} -x eps11 -y {N11 N12} -title "two histories"

# The same history driven command by command gives the same resultants, bit for bit.
history run mixed 1 -times {0 1 in 5} -deformation {kappa11 {0 0 1 0.2}} -resultant {N11 {0 0 1 5e4} N22 {0 0 1 -2e4} N12 1e3}
set same 0
foreach row [history rows mixed] {
  sec trial 1 [lrange $row 1 8]
  if {[sec resultant 1] eq [lrange $row 9 16]} { incr same }
}
puts "rows replayed by sec trial with the same resultants: $same of [llength [history rows mixed]]"

# A table not kept: the rows go to the file only.
puts "rows of long: [history run long 1 -times {0 1 in 3} -deformation {eps11 {0 1 1 0}} -keep no -output long.res]"
puts "rows kept of long: [llength [history rows long]]"

# A per-step procedure that removes the section stops the history before it is touched again.
proc remove {step row} { if {$step == 1} { sec remove 2 } }
catch {history run gone 2 -times {0 1 in 4} -deformation {eps11 {0 0 1 1}} -each remove} message
puts "error: $message"
puts "sections left: [sec tags]"
puts "checks: [report counts]"
