# Every failing command is a Tcl error whose message names the command and the bad value. Each row
# below runs under catch, and its message is printed.

# Plug-in folders for the loader's failures (ZDX_PLUGIN_PATH names plugins/): a file that is not
# a shared object, a shared object without setGlobalPointers, and the plug-in under another type
# name, whose ZDX_<type> it does not have.
file mkdir plugins
set broken [open plugins/libBroken.so w]
puts $broken "not a shared object"
close $broken
file link -symbolic plugins/libForeign.so $env(ZDX_TEST_FOREIGN_LIBRARY)
file link -symbolic plugins/libOther.so $env(ZDX_TEST_PLUGIN_FILE)
set plain [open plainfile w]
close $plain

section Plenarix 7 30 12 0.25 5 0.2 2.4
recorder xml taken.xml 7 forces

set rows {
  {section}
  {section ../up 1}
  {section 9lives 1}
  {section Nope 1 2 3}
  {section Broken 1}
  {section Foreign 1}
  {section Other 1}
  {section Plenarix 8 30 12}
  {section Plenarix eight 30 12 0.25 5 0.2}
  {section Plenarix 8 30 x 0.25 5 0.2}
  {section Plenarix 7 30 12 0.25 5 0.2}
  {sec}
  {sec bogus 7}
  {sec Trial 7 1}
  {sec trial}
  {sec trial seven 1}
  {sec trial 7.5 1}
  {sec trial 0x7 1}
  {sec trial 99999999999 1}
  {sec trial 9 1 2 3 4 5 6 7 8}
  {sec trial 7 1 2 {3 four}}
  {sec trial 7 "\{1"}
  {sec deformation}
  {sec deformation 7 8}
  {sec resultant 9}
  {sec describe 9}
  {sec tags extra}
  {sec trial 7 1 2 3}
  {sec resultant 7}
  {sec tangent 7}
  {sec initialTangent 7}
  {sec flexibility 7}
  {record}
  {sec trial 7 0 0 0 0 0 0 0 0}
  {record}
  {record extra}
  {recorder}
  {recorder json out.json 7 forces}
  {recorder xml out.xml}
  {recorder xml out.xml 7}
  {recorder xml out.xml 9 forces}
  {recorder xml out.xml {7 x} forces}
  {recorder xml out.xml {} forces}
  {recorder xml out.xml {7 7} forces}
  {recorder xml out.xml 7 Forces}
  {recorder xml taken.xml 7 forces}
  {recorder text ./taken.xml 7 forces}
  {recorder text no/such/folder/out.txt 7 forces}
  {recorder text "" 7 forces}
  {recorder xml /dev/full 7 forces}
  {recorder text /dev/full 7 forces}
  {record}
  {recorder close 2}
  {record}
  {recorder close 5}
  {recorder close one}
  {sec remove 7}
  {database}
  {database open}
  {database save 1}
  {database restore 1}
  {database file}
  {database file plainfile}
  {database file ""}
  {database memory extra}
  {database memory}
  {database save one}
  {database restore 1}
  {database save 1}
  {database restore 1}
}
foreach row $rows {
  if {[catch $row result]} {
    puts "$row\n  error: $result"
  } else {
    puts "$row\n  ok: \"$result\""
  }
}

file delete -force plugins plainfile
