catch {section Plenarix 1 2 3} message
catch {section Plenarix x 9 18 0.5 3 1} message
catch {section Plenarix 1 9 18 nope 3 1} message
catch {section NoSuchType 1 2 3 4 5 6} message
catch {section ../Plenarix 1 2 3 4 5 6} message
catch {sec} message
catch {sec nothing 1} message
catch {sec trial} message
catch {recorder xml a.xml 1 forces} message
catch {database save 1} message
catch {record extra} message
section Plenarix 5 9 18 0.5 3 1
catch {section Plenarix 5 9 18 0.5 3 1} message
proc deep {n} { if {$n > 0} { deep [expr {$n - 1}] } }
catch {deep 2000} message
set i 0
while {$i < 100} { incr i; sec trial 5 $i $i $i $i $i $i $i $i; sec resultant 5 }
