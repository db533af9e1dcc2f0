# Header lines naming every column, the CSV form, and the time of each step.
section Plenarix 7 30 12 0.25 5 0.2 2.4
section Plenarix 8 9 18 0.5 3 1
recorder text forces.txt {7 8} forces
recorder csv both.csv 7 forceAndDeformation
recorder text -time stiffness.txt 8 stiffness
recorder csv -time deformations.csv 8 deformations
recorder xml -time forces.xml 7 forces
sec trial 7 0.001 0.0005 0.002 0 0 0 0 0
sec trial 8 1 1 1 1 1 1 1 1
puts [record 0.25]
puts [record]
puts [record 1e-3]
puts [catch {recorder text -time} message]
puts $message
puts [catch {record 1 2} message]
puts $message
puts [catch {record soon} message]
puts $message
