# ZDX_PLUGIN_PATH is searched before the built and installed folders: a broken libPlenarix.so in
# it is found (and refused) before the good one.
file mkdir plugins
set fake [open plugins/libPlenarix.so w]
puts $fake "not a shared object"
close $fake
section Plenarix 7 30 12 0.25 5 0.2 2.4
