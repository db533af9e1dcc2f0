# Restores, in a run of its own, the records that save_restore.tcl left in save_restore.db.
section Plenarix 3 1 1 0 1 1
section Plenarix 4 1 1 0 1 1
database open save_restore.db
database restore 1
foreach tag [sec tags] {
  puts "section $tag: [sec density $tag]"
  puts [sec describe $tag]
}
