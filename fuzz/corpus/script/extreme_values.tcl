section Plenarix 1 inf -inf nan 1e999 -0 -1
section Plenarix 2 0 0 0 0 0 0
section Plenarix 3 9 18 1 3 1 1
section Plenarix 2147483647 9 18 -1 3 0 2
section Plenarix -2147483648 0x1p3 1e2 .5 3e0 1 2
foreach tag [sec tags] {
  sec trial $tag nan inf -inf -0 0 1e-320 -1e308 2
  set r [sec resultant $tag]
  set k [sec tangent $tag]
  set f [sec flexibility $tag]
  set d [sec density $tag]
  set t [sec describe $tag]
}
recorder text all.txt [sec tags] forceAndDeformation
record
