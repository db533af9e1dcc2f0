# A script whose name begins with "-", given after "--".
puts "argv0: $argv0, argv: $argv"
