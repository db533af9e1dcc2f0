section Plenarix 7 9 18 0.5 3 1
section Plenarix 8 30 12 0.25 5 0.2 2.4
foreach response {deformations deformation forces force forceAndDeformation stiffness flexibility} {
  recorder xml $response.xml {7 8} $response
  recorder text $response.txt {8 7} $response
}
set odd [catch {recorder xml odd.xml 7 Forces} message]
recorder xml words.xml 7 forces {a <b> & "c"}
sec trial 7 1 1 1 1 1 1 1 1
sec trial 8 0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002
set step [record]
set late [recorder text late.txt 7 forces]
sec trial 7 2 2 2 2 2 2 2 2
record
recorder close $late
catch {recorder close $late} message
record
