# Constants that cannot be meant: one warning line each, naming the line, the tag and the word (the
# section is made all the same), or with --strict an error and no section. Every command is caught,
# so both runs go through all of them.
proc report {failed result} {
  puts [expr {$failed ? "refused: $result" : "made: $result"}]
}
report [catch {section Plenarix 1 181 10.3 0.28 7.17 1 1.6} result] $result
report [catch {section Plenarix 2 nan 12 0.25 5 0.2 2.4} result] $result
report [catch {section Plenarix 3 30 12 0.25 inf 0.2 2.4} result] $result
report [catch {section Plenarix 4 1e400 12 0.25 5 0.2 2.4} result] $result
report [catch {section Plenarix 5 0 12 0.25 5 0.2 2.4} result] $result
report [catch {section Plenarix 6 30 -12 0.25 5 0.2 2.4} result] $result
report [catch {section Plenarix 7 30 12 0.25 0 0.2 2.4} result] $result
report [catch {section Plenarix 8 30 12 0.25 5 -0.2 2.4} result] $result
report [catch {section Plenarix 9 30 30 1 5 0.2 2.4} result] $result
report [catch {section Plenarix 10 30 12 0.25 5 0.2 -2.4} result] $result
report [catch {section Plenarix 11 30 12 0.25 5 0.2 2.4 12 extra} result] $result
report [catch {section Plenarix 12 0 nan 0.25 -5 1e-400 -1} result] $result
# The plug-in refuses a word that is not a number; the driver's line after its warning names it.
report [catch {section Plenarix 13 30 12 x 5 0.2} result] $result
report [catch {section Plenarix 1.5 30 12 0.25 5 0.2} result] $result
# In a procedure, the line is the command's own.
proc make {tag} {
  section Plenarix $tag 30 12 0.25 5 0.2 2.4 left
}
report [catch {make 14} result] $result
puts "sections: [sec tags]"
