# In-plane pure shear on a glass/epoxy lamina: gamma12 imposed, both membrane normal forces held
# at zero.
#
#   zdxhost pure_shear.tcl
#
# gamma12 goes from 0 to 0.02 in 50 steps and back to 0 in 50 more while N11 = N22 = 0, so eps11
# and eps22 are solved for at every step. For an orthotropic lamina in its material axes shear does
# not couple to stretching, so the closed-form answer is eps11 = eps22 = 0 and N12 = G·h·gamma12.
# Writes pure_shear.res and the JUnit report pure_shear.xml.

set E1 38.6e9
set E2 8.27e9
set nu 0.26
set G 4.14e9
set h 0.001
section Plenarix 2 $E1 $E2 $nu $G $h

history run shear 2 -times {0 1 in 50 2 in 50} \
    -deformation {gamma12 {0 0 1 0.02 2 0}} -resultant {N11 0 N22 0} -output pure_shear.res

check shear N12 -expr {$G * $h * $gamma12} -rel 1e-12 -name "N12 = G h gamma12"
check shear eps11 -value 0 -name "eps11 = 0"
check shear eps22 -value 0 -name "eps22 = 0"
check shear N11 -value 0 -name "N11 = 0"
check shear N22 -value 0 -name "N22 = 0"
# At the peak: 4.14e9 · 0.001 · 0.02.
check shear N12 -at 1 -value 82800 -rel 1e-12 -name "N12 at the peak"

report junit pure_shear.xml
