# How zdxhost's work grows with the number of sections, one size per run:
#
#   zdxhost bench/zdxhost_scale.tcl N FOLDER
#
# Defines N sections, saves and restores them through a database file (SQLite) in FOLDER, records one
# response of all of them (text and XML, into FOLDER), and prints one "KEY VALUE" line for each:
#   define_us          time of defining all N sections (microseconds)
#   bytes_per_section  growth of the peak resident memory while defining them, per section
#   save_us restore_us time of one save and one restore of all N
#   text_us xml_us     time of one recorded step of "forces" of all N (the mean of a few steps)
# tools/scale runs it for 1 to 10^5 sections and writes the table of docs/performance.md.

lassign $argv n folder

# The high-water mark of the resident memory, in bytes.
proc peak {} {
  set f [open /proc/self/status]
  set text [read $f]
  close $f
  regexp {VmHWM:\s+(\d+) kB} $text -> kb
  return [expr {$kb * 1024}]
}

proc timed {script} {
  set start [clock microseconds]
  uplevel 1 $script
  return [expr {[clock microseconds] - $start}]
}

# The plug-in is loaded and the first section's work areas made before anything is measured.
section Plenarix 0 30 12 0.25 5 0.2 2.4
set before [peak]
set define [timed {
  for {set tag 1} {$tag <= $n} {incr tag} { section Plenarix $tag 30 12 0.25 5 0.2 2.4 }
}]
puts "define_us $define"
puts "bytes_per_section [expr {double([peak] - $before) / $n}]"

set d {0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002}
for {set tag 0} {$tag <= $n} {incr tag} { sec trial $tag $d }

database open [file join $folder sections.db]
puts "save_us [timed { database save 1 }]"
puts "restore_us [timed { database restore 1 }]"

set tags {}
for {set tag 1} {$tag <= $n} {incr tag} { lappend tags $tag }
set steps [expr {max(1, min(100, 100000 / $n))}]
foreach format {text xml} {
  set r [recorder $format [file join $folder forces.$format] $tags forces]
  record
  set t [timed { for {set i 0} {$i < $steps} {incr i} { record } }]
  recorder close $r
  puts "${format}_us [expr {double($t) / $steps}]"
}
