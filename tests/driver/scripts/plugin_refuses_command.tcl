# The plug-in returns no section: its own warning, then the script's error.
section Plenarix 7 30 12
