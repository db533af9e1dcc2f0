# The database file: saves as one whole, the history of commits, a folder database of earlier
# versions read and imported, and the files that are refused.
proc try {script} {
  if {[catch {uplevel 1 $script} result]} {
    puts "$script\n  error: $result"
  } else {
    puts "$script\n  -> $result"
  }
}
proc constants {} {
  set out {}
  foreach tag [sec tags] {
    lappend out "$tag: [lindex [split [sec describe $tag] \n] 1]"
  }
  return [join $out "; "]
}

section Plenarix 7 30 12 0.25 5 0.2 2.4
section Plenarix 8 9 18 0.5 3 1
try {database open sections.db -check}
try {database save 1}
try {database save 5}
try {database commits}
try {database sections 1}
# A save to a commit that exists replaces it whole.
sec remove 8
try {database save 5}
try {database sections 5}
section Plenarix 8 2 2 0 1 1
# Commit 5 has no record of section 8: the restore fails and changes no section (7 keeps its
# constants, 8 its placeholder's).
try {database restore 5}
puts [constants]
try {database restore 1}
puts [constants]
try {database remove 5}
try {database remove 5}
try {database sections 5}
try {database commits}

# The folder database of earlier versions (commits 1 and 2 of sections 7 and 8, and the
# temporary file of an interrupted save): commit 1 is here already, so nothing is imported.
set folder $env(ZDX_TEST_FOLDER_DATABASE)
if {[catch {database import $folder} message]} {
  puts "import refused: [string map [list $folder <folder>] $message]"
}
try {database commits}
try {database remove 1}
puts "import: [database import $folder]"
try {database commits}
try {database sections 2}
try {database restore 2}
puts [constants]

# Read directly: restores work, saves do not.
database file $folder
try {database restore 1}
puts [constants]
if {[catch {database save 3} message]} {
  puts "save into the folder: [string map [list $folder <folder>] $message]"
}
try {database commits}

try {database open sections.db extra}
try {database open ""}
try {database memory}
try {database commits}
try {database import nowhere}
file mkdir folder.db
try {database open folder.db}
exec mkfifo fifo.db
try {database open fifo.db}
set notes [open notes.db w]
puts $notes "these are notes, not a database: long enough to fill the hundred bytes of a database header"
close $notes
try {database open notes.db}
try {database open sections.db}
try {database commits}
file delete folder.db fifo.db
