proc stiffness {tag} {
  return [lindex $missing 0]
}
