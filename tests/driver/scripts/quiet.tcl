# Run with -q or --plugin-log: the plug-in's binding lines and banner leave standard error, while
# its warnings and the driver's errors stay there.
section Plenarix 7 30 12 0.25 5 0.2 2.4
puts "refused: [catch {section Plenarix 8 30 12}]"
sec trial 7 0.001 0 0 0 0 0 0 0
puts "flexibility rows: [llength [sec flexibility 7]]"
if {[file exists plugin.log]} {
  set log [open plugin.log]
  puts "plugin.log:\n[read $log]"
  close $log
}
sec resultant 9
