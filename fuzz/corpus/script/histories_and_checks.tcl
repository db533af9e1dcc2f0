section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
set rows [history run uniaxial 1 -times {0 1 in 10} \
    -deformation {eps11 {0 0 1 0.01}} -resultant {N22 0 N12 0} -output ../uniaxial.res -format csv]
history write uniaxial /tmp/table.txt text
set n [llength [history rows uniaxial]]
set e [history column uniaxial eps11]
history columns
check uniaxial N11 -expr {181e9 * 0.002 * $eps11} -rel 1e-12 -name "N11 = E1 h eps11"
check uniaxial gamma12 -value 0 -at {0 0.5 1}
catch {check uniaxial N11 -reference ../uniaxial.res -referenceColumn N11}
catch {history run big 1 -times {0 1 in 100000000}}
catch {history run slow 1 -times {0 1 in 2} -resultant {N11 1e6} -iterations 1000000}
proc each {step row} { if {$step > 3} { return -code break } }
history run short 1 -times {0 1 in 8} -deformation {kappa11 {0 0 1 1}} -each each -record 1 -keep 0
report junit report.xml
report counts
history names
history delete uniaxial
