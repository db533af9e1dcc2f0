# No plug-in for the type: the message lists the folders searched (ZDX_PLUGIN_PATH's first, empty
# entries and repeats dropped) and the loader's reason.
section Membrane 1 2 3
