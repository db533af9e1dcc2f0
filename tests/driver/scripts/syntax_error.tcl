# A script that Tcl cannot parse.
puts "started"
foreach tag {1 2} {
  puts $tag
