# A history that stops uncaught: the file and line on standard error, exit status 1, and the table
# file holds the rows before the failing step, each complete.
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
puts "before"
history run bend 1 -times {0 1 in 4} -resultant {M11 {0 0 0.5 0 1 1} M22 0} -iterations 3 \
    -output bend.res
puts "never"
