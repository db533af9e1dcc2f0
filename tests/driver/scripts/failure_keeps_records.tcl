# A failing script still leaves its recorded files complete.
section Plenarix 7 30 12 0.25 5 0.2 2.4
recorder xml forces.xml 7 forces
recorder text forces.txt 7 forces
sec trial 7 0.001 0 0 0 0 0 0 0
record
sec trial 7 0.002 0 0 0 0 0 0 0
record
error "the analysis stops here"
