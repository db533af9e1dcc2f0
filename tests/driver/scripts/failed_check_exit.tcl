# The script's own "exit 0" after a failed check still ends with status 3, and the report is written.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
history run h 1 -times {0 1} -deformation {eps11 {0 0 1 0.01}}
check h N11 -value 0
exit 0
