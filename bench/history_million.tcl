# A history of 10^6 deformation-controlled steps with its table written to a file, timed from the
# script: prints "history_million SECONDS ROWS BYTES".
#
#   zdxhost history_million.tcl ?FILE?
set file [expr {$argc > 0 ? [lindex $argv 0] : "history_million.res"}]
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
set start [clock microseconds]
set rows [history run million 1 -times {0 1 in 1000000} \
    -deformation {eps11 {0 0 1 0.01} eps22 {0 0 1 -0.003} gamma12 {0 0 1 0.002}} -output $file]
set seconds [expr {([clock microseconds] - $start) / 1e6}]
puts "history_million $seconds $rows [file size $file]"
file delete $file
