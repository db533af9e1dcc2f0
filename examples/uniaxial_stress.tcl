# Uniaxial stress on a graphite/epoxy lamina: stretched in direction 1, free in direction 2 and
# in shear.
#
#   zdxhost uniaxial_stress.tcl
#
# eps11 goes from 0 to 0.01 in 100 steps while N22 = N12 = 0 are imposed, so that eps22 and
# gamma12 are solved for at every step. The closed-form answer from the lamina's compliance:
# N11 = E1·h·eps11, eps22 = −nu·eps11, gamma12 = 0. Writes the result table
# uniaxial_stress.res, the checks as a JUnit report uniaxial_stress.xml, and the plot of N11
# against eps11, uniaxial_stress.png.

set E1 181e9
set E2 10.3e9
set nu 0.28
set G 7.17e9
set h 0.002
section Plenarix 1 $E1 $E2 $nu $G $h

set rows [history run uniaxial 1 -times {0 1 in 100} \
    -deformation {eps11 {0 0 1 0.01}} -resultant {N22 0 N12 0} -output uniaxial_stress.res]
puts "uniaxial: $rows rows in uniaxial_stress.res"

check uniaxial N11 -expr {$E1 * $h * $eps11} -rel 1e-12 -name "N11 = E1 h eps11"
check uniaxial eps22 -expr {-$nu * $eps11} -rel 1e-12 -name "eps22 = -nu eps11"
check uniaxial gamma12 -value 0 -name "gamma12 = 0"
check uniaxial N22 -value 0 -abs 1e-6 -name "N22 = 0"
check uniaxial N12 -value 0 -abs 1e-6 -name "N12 = 0"
# The end of the history, against the number worked out by hand: 181e9 · 0.002 · 0.01.
check uniaxial N11 -at 1 -value 3.62e6 -rel 1e-12 -name "N11 at the end"

report junit uniaxial_stress.xml
plot uniaxial_stress.png uniaxial -x eps11 -y N11 -title "Uniaxial stress, graphite/epoxy (E1 181 GPa, h 2 mm)"
