# The fuzz target bodies as one static library, shared by the libFuzzer programs (fuzz/) and by the
# replay test of the normal test build (tests/fuzzreplay/), as the library target `name`. `plugin`
# is the shared-object target that the script body loads through the driver; with PINNED the body
# keeps it loaded for the life of the process (it carries coverage counters).
function(plenarix_add_fuzz_bodies name plugin)
  cmake_parse_arguments(BODIES "PINNED" "" "" ${ARGN})
  set(sources ContainersTarget.cpp FuzzSupport.cpp FuzzSupport.h FuzzTargets.h
      InformationTarget.cpp ReceiveTarget.cpp RecordTargets.cpp SectionChecks.cpp SectionChecks.h
      SectionCommandTarget.cpp SectionModel.h TaggedMapTarget.cpp)
  # The script body needs the driver (and so Tcl); without it the other bodies are built alone.
  if(TARGET zdx_driver)
    list(APPEND sources ScriptTarget.cpp)
  endif()
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/fuzz/)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # The bodies drive the library in-process: the section command through its two exports, the
  # containers, value holders and storage through their own interfaces.
  target_link_libraries(${name} PUBLIC plenarix_core zdx_host_testing zdx_database PRIVATE plenarix_exports)
  if(TARGET zdx_driver)
    # Scripts load the built plug-in through the driver, as zdxhost does.
    target_link_libraries(${name} PUBLIC zdx_driver)
    target_compile_definitions(${name} PRIVATE PLENARIX_FUZZ_SCRIPT=1
      PLENARIX_FUZZ_PLUGIN_FOLDER="$<TARGET_FILE_DIR:${plugin}>")
    if(BODIES_PINNED)
      target_compile_definitions(${name} PRIVATE PLENARIX_FUZZ_PLUGIN_PINNED=1)
    endif()
    add_dependencies(${name} ${plugin})
  endif()
endfunction()
