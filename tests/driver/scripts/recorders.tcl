# Every response of the plug-in, in both formats, over two sections; late and closed recorders.
section Plenarix 7 9 18 0.5 3 1
section Plenarix 8 30 12 0.25 5 0.2 2.4

foreach response {deformations deformation forces force forceAndDeformation stiffness flexibility} {
  puts "$response: recorders [recorder xml $response.xml {7 8} $response]\
      and [recorder text $response.txt {8 7} $response]"
}
# Words after the response are handed over too; the XML header escapes them.
recorder xml words.xml 7 forces {a <b> & "c"}
# Whatever the words hold, the file stays well-formed XML: control characters and a zero
# character become U+FFFD, tabs and line breaks become character references.
recorder xml odd_words.xml 7 forces "tab\tline\ncontrol\x01zero\x00accent\u00e9"

sec trial 7 1 1 1 1 1 1 1 1
sec trial 8 0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002
puts "step [record]"

# A recorder made later starts at the current step.
set late [recorder text late.txt 7 forces]
sec trial 7 2 2 2 2 2 2 2 2
puts "step [record]"

# A closed recorder's file is complete and gets no further rows.
recorder close $late
sec trial 7 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5
puts "step [record]"
