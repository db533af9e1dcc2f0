# Membrane resultants imposed on a graphite/epoxy lamina: every membrane deformation is solved for.
#
#   zdxhost biaxial_resultant.tcl
#
# N11 rises to 100 kN/m, then N22 to 50 kN/m while N11 is held, and N12 goes down to −20 kN/m over
# the whole history. The closed-form answer is the lamina's compliance:
#   eps11 = (N11 − nu·N22) / (E1·h),   eps22 = (N22/E2 − nu·N11/E1) / h,   gamma12 = N12 / (G·h).
# The same values, worked out independently, are in biaxial_resultant.ref beside this script; the
# checks compare with both. Writes biaxial_resultant.csv and the JUnit report
# biaxial_resultant.xml.

set E1 181e9
set E2 10.3e9
set nu 0.28
set G 7.17e9
set h 0.002
section Plenarix 3 $E1 $E2 $nu $G $h

history run biaxial 3 -times {0 1 in 10 2 in 10} \
    -resultant {N11 {0 0 1 100e3} N22 {1 0 2 50e3} N12 {0 0 2 -20e3}} \
    -tolerance {0 1e-12} -output biaxial_resultant.csv

check biaxial eps11 -expr {($N11 - $nu * $N22) / ($E1 * $h)} -rel 1e-9 -abs 1e-18 -name "eps11 from the compliance"
check biaxial eps22 -expr {($N22 / $E2 - $nu * $N11 / $E1) / $h} -rel 1e-9 -abs 1e-18 -name "eps22 from the compliance"
check biaxial gamma12 -expr {$N12 / ($G * $h)} -rel 1e-9 -abs 1e-18 -name "gamma12 from the compliance"

set reference [file join [file dirname [info script]] biaxial_resultant.ref]
foreach column {eps11 eps22 gamma12} {
  check biaxial $column -reference $reference -rel 1e-9 -abs 1e-18 -name "$column against the reference"
}
# The imposed resultants are met.
check biaxial N11 -at {1 2} -value 100e3 -rel 1e-12 -name "N11 held"
check biaxial N22 -at 2 -value 50e3 -rel 1e-12 -name "N22 at the end"

report junit biaxial_resultant.xml
