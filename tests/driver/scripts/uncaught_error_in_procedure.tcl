# An error inside a procedure: its own line first, then the top-level command's, then the trace.
proc load {tag} {
  sec trial $tag 1 2 x
}

section Plenarix 7 30 12 0.25 5 0.2 2.4
load 7
