# A history long enough to show its progress line on a terminal.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
puts [history run long 1 -times {0 1 in 200000} -deformation {eps11 {0 0 1 0.01}}]
