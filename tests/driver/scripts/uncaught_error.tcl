# An uncaught error ends the script: file, line, message and trace on standard error; status 1.
section Plenarix 7 30 12 0.25 5 0.2 2.4
puts "before the error"
sec resultant 8
puts "never printed"
