# Runs zdxhost once in a fresh folder and compares what it did with the expected files.
#
#   cmake -DZDXHOST=... -DNAME=... -DEXPECTED=... -DWORK=... [options] -P run_case.cmake
#
# Options (lists are separated by "|"):
#   SCRIPT      a file copied into the work folder before the run (usually the script itself)
#   PREPARE     a script run by zdxhost in the work folder first; it must succeed
#   ARGS        the command line after the program
#   STDIN       a file fed to standard input (otherwise /dev/null)
#   ENV         VAR=VALUE settings for the run; ZDX_PLUGIN_PATH is unset unless given here
#   BUILT       the built plug-in's folder, written as <built> in the compared output
#   INSTALLED_RELATIVE  the installed plug-in folder relative to the program's folder; that folder
#               is written as <installed>
#   XMLLINT     the XML checker; every produced .xml file must pass `xmllint --noout`, and every
#               produced JUnit report (root <testsuites>) must also match JUNIT_SCHEMA
#   JUNIT_SCHEMA  the XML schema of JUnit reports
#   FILES       files copied into the work folder beside the SCRIPT (data the script reads)
#   Every produced .png must be a PNG image and every .svg well-formed XML with an <svg> root.
#   UPDATE      when true, writes what the run produced into EXPECTED instead of comparing
#
# EXPECTED holds: status (the exit status), stdout, stderr (with the plug-in's varying address
# written as 0x<address>, and the work folder as <work>), files/ (every file the run left in the
# work folder, besides the SCRIPT, compared byte for byte) and optionally `unchecked` (paths, one
# a line, of produced files whose content is not compared).
cmake_minimum_required(VERSION 3.25)

foreach(required ZDXHOST NAME EXPECTED WORK)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_case.cmake needs -D${required}=...")
  endif()
endforeach()

function(split_list out value)
  string(REPLACE "|" ";" items "${value}")
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

split_list(arguments "${ARGS}")
if(INSTALLED_RELATIVE)
  # As the program finds it: from its own file, links resolved.
  file(REAL_PATH "${ZDXHOST}" program)
  get_filename_component(program_folder "${program}" DIRECTORY)
  cmake_path(APPEND program_folder "${INSTALLED_RELATIVE}" OUTPUT_VARIABLE INSTALLED)
  cmake_path(NORMAL_PATH INSTALLED)
endif()
split_list(settings "${ENV}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(copied "")
if(SCRIPT)
  get_filename_component(script_name "${SCRIPT}" NAME)
  file(COPY "${SCRIPT}" DESTINATION "${WORK}")
  list(APPEND copied "${script_name}")
endif()
if(PREPARE)
  get_filename_component(prepare_name "${PREPARE}" NAME)
  file(COPY "${PREPARE}" DESTINATION "${WORK}")
  list(APPEND copied "${prepare_name}")
endif()
split_list(extra_files "${FILES}")
foreach(extra IN LISTS extra_files)
  get_filename_component(extra_name "${extra}" NAME)
  file(COPY "${extra}" DESTINATION "${WORK}")
  list(APPEND copied "${extra_name}")
endforeach()
if(NOT STDIN)
  set(STDIN /dev/null)
endif()

set(environment ${CMAKE_COMMAND} -E env --unset=ZDX_PLUGIN_PATH ${settings})

if(PREPARE)
  execute_process(COMMAND ${environment} "${ZDXHOST}" "${prepare_name}"
    WORKING_DIRECTORY "${WORK}" INPUT_FILE /dev/null
    RESULT_VARIABLE prepared OUTPUT_VARIABLE prepare_out ERROR_VARIABLE prepare_err)
  if(NOT prepared EQUAL 0)
    message(FATAL_ERROR "${NAME}: preparing with ${prepare_name} failed (${prepared}):\n${prepare_out}${prepare_err}")
  endif()
endif()

execute_process(COMMAND ${environment} "${ZDXHOST}" ${arguments}
  WORKING_DIRECTORY "${WORK}" INPUT_FILE "${STDIN}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

# What varies from run to run or from machine to machine.
function(normalise var)
  set(text "${${var}}")
  string(REGEX REPLACE "pointer:   0x[0-9a-f]+" "pointer:   0x<address>" text "${text}")
  string(REPLACE "${WORK}" "<work>" text "${text}")
  if(INSTALLED)
    string(REPLACE "${INSTALLED}" "<installed>" text "${text}")
  endif()
  if(BUILT)
    string(REPLACE "${BUILT}" "<built>" text "${text}")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
normalise(out)
normalise(err)

# Every produced file, relative to the work folder, except the copies made above.
file(GLOB_RECURSE produced LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
if(copied)
  list(REMOVE_ITEM produced ${copied})
endif()
list(SORT produced)

set(failures "")

if(XMLLINT)
  foreach(file IN LISTS produced)
    if(file MATCHES "\\.xml$")
      execute_process(COMMAND "${XMLLINT}" --noout "${WORK}/${file}"
        RESULT_VARIABLE checked ERROR_VARIABLE complaint)
      if(NOT checked EQUAL 0)
        string(APPEND failures "${file} is not well-formed XML:\n${complaint}\n")
      endif()
      file(READ "${WORK}/${file}" content LIMIT 400)
      if(JUNIT_SCHEMA AND content MATCHES "<testsuites")
        execute_process(COMMAND "${XMLLINT}" --noout --schema "${JUNIT_SCHEMA}" "${WORK}/${file}"
          RESULT_VARIABLE valid ERROR_VARIABLE complaint)
        if(NOT valid EQUAL 0)
          string(APPEND failures "${file} is not a valid JUnit report:\n${complaint}\n")
        endif()
      endif()
    endif()
    if(file MATCHES "\\.svg$")
      execute_process(COMMAND "${XMLLINT}" --noout --xpath "/*[local-name()='svg']" "${WORK}/${file}"
        RESULT_VARIABLE checked OUTPUT_QUIET ERROR_VARIABLE complaint)
      if(NOT checked EQUAL 0)
        string(APPEND failures "${file} is not an SVG image:\n${complaint}\n")
      endif()
    endif()
  endforeach()
endif()
foreach(file IN LISTS produced)
  if(file MATCHES "\\.png$")
    file(READ "${WORK}/${file}" signature LIMIT 16 HEX)
    # The PNG signature, then the length and type of the IHDR chunk that must come first.
    if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452")
      string(APPEND failures "${file} is not a PNG image (it begins ${signature})\n")
    endif()
  endif()
endforeach()

set(unchecked "")
if(EXISTS "${EXPECTED}/unchecked")
  file(STRINGS "${EXPECTED}/unchecked" unchecked)
endif()

if(UPDATE)
  file(REMOVE_RECURSE "${EXPECTED}/files")
  file(MAKE_DIRECTORY "${EXPECTED}")
  file(WRITE "${EXPECTED}/status" "${status}\n")
  file(WRITE "${EXPECTED}/stdout" "${out}")
  file(WRITE "${EXPECTED}/stderr" "${err}")
  foreach(file IN LISTS produced)
    if(file IN_LIST unchecked)
      continue()
    endif()
    get_filename_component(folder "${EXPECTED}/files/${file}" DIRECTORY)
    file(COPY "${WORK}/${file}" DESTINATION "${folder}")
  endforeach()
  message(STATUS "${NAME}: expected files written to ${EXPECTED}")
  if(failures)
    message(FATAL_ERROR "${failures}")
  endif()
  return()
endif()

find_program(DIFF diff)
set(actual "${WORK}.actual")
file(REMOVE_RECURSE "${actual}")
file(MAKE_DIRECTORY "${actual}")

function(compare label expected_file text)
  file(WRITE "${actual}/${label}" "${text}")
  if(NOT EXISTS "${expected_file}")
    set(failures "${failures}missing expected file ${expected_file}\n" PARENT_SCOPE)
    return()
  endif()
  file(READ "${expected_file}" wanted)
  if(NOT wanted STREQUAL text)
    set(difference "")
    if(DIFF)
      execute_process(COMMAND "${DIFF}" -u "${expected_file}" "${actual}/${label}"
        OUTPUT_VARIABLE difference)
    else()
      set(difference "expected:\n${wanted}\nactual:\n${text}\n")
    endif()
    set(failures "${failures}${label} differs:\n${difference}\n" PARENT_SCOPE)
  endif()
endfunction()

compare(status "${EXPECTED}/status" "${status}\n")
compare(stdout "${EXPECTED}/stdout" "${out}")
compare(stderr "${EXPECTED}/stderr" "${err}")

set(wanted_files "")
if(EXISTS "${EXPECTED}/files")
  file(GLOB_RECURSE wanted_files LIST_DIRECTORIES false RELATIVE "${EXPECTED}/files" "${EXPECTED}/files/*")
endif()
list(APPEND wanted_files ${unchecked})
list(REMOVE_DUPLICATES wanted_files)
list(SORT wanted_files)
if(NOT wanted_files STREQUAL produced)
  string(APPEND failures "produced files differ:\n  expected: ${wanted_files}\n  produced: ${produced}\n")
else()
  foreach(file IN LISTS produced)
    if(file IN_LIST unchecked)
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXPECTED}/files/${file}" "${WORK}/${file}"
      RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      set(difference "")
      if(DIFF)
        execute_process(COMMAND "${DIFF}" -u "${EXPECTED}/files/${file}" "${WORK}/${file}"
          OUTPUT_VARIABLE difference)
      endif()
      string(APPEND failures "${file} differs:\n${difference}\n")
    endif()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "${NAME}:\n${failures}")
endif()
