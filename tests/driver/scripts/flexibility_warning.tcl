# The flexibility is a copy of the tangent, not an inverse: the driver says so once per run, and
# the plug-in writes its own line at every query.
section Plenarix 5 181 10.3 0.28 7.17 1 1.6
sec trial 5 0.001 0 0 1 0 0 0 0
set resultant [sec resultant 5]
puts "bending moment: [lindex $resultant 3]"
set flexibility [sec flexibility 5]
set tangent [sec tangent 5]
puts "flexibility is the tangent: [expr {$flexibility eq $tangent}]"
puts "F(0,0) = [lindex $flexibility 0 0]"
sec flexibility 5
recorder text flexibility.txt 5 flexibility
record
