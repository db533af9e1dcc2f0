section Plenarix 7 9 18 0.5 3 1
section Plenarix -3 30 12 0.25 5 0.2 2.4
section Plenarix 0 30 12 0.25 5 0.2
set tags [sec tags]
sec trial 7 1 1 1 1 1 1 1 1
set r [sec resultant 7]
foreach row [sec tangent 7] { lappend rows $row }
set same [expr {[sec initialTangent 7] eq [sec tangent 7]}]
set f [sec flexibility 7]
set d [sec density -3]
set text [sec describe 0]
sec trial -3 {0.001 0.002} 0.003 {0 0} 0 {} {0 0}
foreach command {commit revert revertToStart} { sec $command 7 }
sec remove 0
section Plenarix 0 1 1 0 1 1
sec trial 7 1 2 3
catch {sec resultant 7} message
sec trial 7 {}
catch {sec tangent 99} message
