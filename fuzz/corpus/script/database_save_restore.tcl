section Plenarix 3 9 18 0.5 3 1 2
section Plenarix 4 30 12 0.25 5 0.2 2.4
database memory
database save 1
sec remove 3
section Plenarix 3 1 1 0 1 1
database restore 1
set density [sec density 3]
database file records.db
database save 2
catch {database restore 5} message
database restore 2
