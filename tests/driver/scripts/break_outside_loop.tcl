# A break with no loop to leave is an error too.
puts "started"
break
