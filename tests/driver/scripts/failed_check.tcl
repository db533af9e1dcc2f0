# One check fails: the script runs to its end, the report holds every check, and the exit status
# is 3.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
history run uniaxial 1 -times {0 1 in 4} -deformation {eps11 {0 0 1 0.01}} -resultant {N22 0 N12 0}
puts [check uniaxial N11 -expr {181e9 * 0.002 * $eps11} -rel 1e-12]
# A wrong modulus: E2 in place of E1.
puts [check uniaxial N11 -expr {10.3e9 * 0.002 * $eps11} -rel 1e-3 -name "N11 with the wrong modulus"]
puts [check uniaxial eps22 -at {0.5 1} -expr {-0.28 * $eps11} -rel 1e-12 -name "eps22 <at> 0.5 & 1"]
puts "end of the script"
