section Plenarix 3 9 18 0.5 3 1 2
section Plenarix 4 30 12 0.25 5 0.2 2.4
database memory
database save 1
sec remove 3
section Plenarix 3 1 1 0 1 1
database restore 1
set density [sec density 3]
database open records.db -check
database save 2
database save 3
set commits [database commits]
set saved [database sections 2]
database remove 3
catch {database restore 5} message
catch {database import old} message
database restore 2
database file records.db
catch {database save 4} message
