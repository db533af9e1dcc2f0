# The script's own exit ends the run with its status; recorded files are complete.
section Plenarix 7 30 12 0.25 5 0.2 2.4
recorder xml forces.xml 7 forces
recorder text forces.txt 7 forces
sec trial 7 0.001 0 0 0 0 0 0 0
record
puts "leaving with status 3"
exit 3
