# Saving sections into a database and restoring them.
#
#   zdxhost save_restore.tcl
#
# Saves two sections under commit tag 1 into the database file save_restore.db (one save: both
# records or neither), then builds placeholder sections with the same tags and restores their
# constants from that commit (all or none). The file keeps every commit: a later run can restore
# from it too, and `database commits` lists what it holds.

database open save_restore.db

section Plenarix 3 30 12 0.25 5 0.2 2.4
section Plenarix 4 9 18 0.5 3 1
database save 1
puts "saved sections [sec tags] under commit tag 1"
puts "the file holds commits [database commits]; commit 1 holds sections [database sections 1]"

# Placeholders: the database keeps each section's constants, not its type, so the sections to
# restore must exist first; their own constants do not matter.
foreach tag [sec tags] {
  sec remove $tag
  section Plenarix $tag 1 1 0 1 1
}
puts "placeholder 3, E1 line: [lindex [split [sec describe 3] \n] 1]"

database restore 1
foreach tag [sec tags] {
  puts "restored section $tag:"
  puts [sec describe $tag]
}

# A commit tag with no records restores nothing and says why.
if {[catch {database restore 2} message]} {
  puts "restore from commit tag 2: $message"
}
