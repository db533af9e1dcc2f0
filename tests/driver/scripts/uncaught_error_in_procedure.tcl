# An error inside a procedure: the line is the top-level command's, the trace shows the rest.
proc load {tag} {
  sec trial $tag 1 2 x
}

section Plenarix 7 30 12 0.25 5 0.2 2.4
load 7
