# Recorders on outputs other than a plain new file: a second name of a file already recorded, a
# pipe (standard output, read by the test), a FIFO with and without a reader.
section Plenarix 7 30 12 0.25 5 0.2 2.4
sec trial 7 {0.001 0.0005 0.002 0 0 0 0 0}
set first [recorder xml original.xml 7 forces]

# The same file under other names: refused, and the first recorder's file is left whole.
file link -hard hard.xml original.xml
file link -symbolic soft.xml original.xml
file mkdir folder
file link -symbolic folder/up.xml [file join [pwd] original.xml]
foreach name {hard.xml soft.xml folder/up.xml} {
  catch {recorder text $name 7 forces} message
  puts "$name: $message"
}

# Standard output is the test's pipe: it cannot seek, so the closing tag comes when the recorder
# is closed.
flush stdout
set piped [recorder xml /dev/stdout 7 forces]
set step [record]
recorder close $piped
puts "record $step"

# A FIFO that no program reads is refused at once; with a reader the rows go through it.
exec mkfifo channel.xml
catch {recorder xml channel.xml 7 forces} message
puts "no reader: $message"
set reader [open channel.xml {RDONLY NONBLOCK}]
set fed [recorder xml channel.xml 7 deformations]
puts "record [record]"
recorder close $fed
puts [read $reader]
close $reader

# A reader that goes away: the next step reports the broken pipe and the program goes on.
set reader [open channel.xml {RDONLY NONBLOCK}]
set gone [recorder text channel.xml 7 forces]
close $reader
catch {record} message
puts "reader gone: $message"
recorder close $gone

recorder close $first
file delete channel.xml hard.xml soft.xml folder/up.xml folder
