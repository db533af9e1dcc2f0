# Read from standard input.
puts "argv: $argv ([llength $argv] words)"
section Plenarix 7 30 12 0.25 5 0.2 2.4
puts "density: [sec density 7]"
sec density 8
