# What `cmake --install` gives a host developer: the host headers in include/zendrix/ (without the
# tree's folder names), the imported target Plenarix::interface that puts them on the include path,
# and a package configuration in lib/cmake/Plenarix/ that names the installed plug-in.
include(CMakePackageConfigHelpers)

set(PLENARIX_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zendrix)
set(PLENARIX_PLUGIN_FILE_NAME ${CMAKE_SHARED_MODULE_PREFIX}Plenarix${CMAKE_SHARED_MODULE_SUFFIX})
set(PLENARIX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Plenarix)

# The installed headers sit side by side, so the includes between them lose their folders. The
# tree keeps its own include paths: the installed copies are made from the tree's headers at
# configure time, their includes rewritten, and made again whenever a header changes.
set(PLENARIX_HOST_HEADERS
  host/PluginInterfaces.h
  boundary/services/HostServices.h
  boundary/services/OperationTables.h
  section/bases/MovableObject.h
  section/bases/TaggedObject.h)
set(PLENARIX_SDK_INCLUDE ${PROJECT_BINARY_DIR}/sdk/include)
set(PLENARIX_SDK_FILES "")
foreach(header ${PLENARIX_HOST_HEADERS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${header})
  file(READ ${PROJECT_SOURCE_DIR}/${header} text)
  string(REGEX REPLACE "#include \"(host|boundary/services|section/bases)/([A-Za-z]+\\.h)\"" "#include \"\\2\""
         text "${text}")
  get_filename_component(name ${header} NAME)
  # Written only when it changes, so that a new configuration rebuilds nothing that includes it.
  set(copy ${PLENARIX_SDK_INCLUDE}/zendrix/${name})
  set(written "")
  if(EXISTS ${copy})
    file(READ ${copy} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${copy} "${text}")
  endif()
  list(APPEND PLENARIX_SDK_FILES ${copy})
endforeach()
install(FILES ${PLENARIX_SDK_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zendrix COMPONENT sdk)

# Headers only: a host opens the plug-in with dlopen and calls it through these declarations.
add_library(plenarix_interface INTERFACE)
set_target_properties(plenarix_interface PROPERTIES EXPORT_NAME interface)
target_include_directories(plenarix_interface INTERFACE
  $<BUILD_INTERFACE:${PLENARIX_SDK_INCLUDE}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(plenarix_interface INTERFACE cxx_std_17)
add_library(Plenarix::interface ALIAS plenarix_interface)
install(TARGETS plenarix_interface EXPORT PlenarixTargets COMPONENT sdk)
install(EXPORT PlenarixTargets NAMESPACE Plenarix:: DESTINATION ${PLENARIX_PACKAGE_DIR} COMPONENT sdk)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PlenarixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/sdk/PlenarixConfig.cmake
  INSTALL_DESTINATION ${PLENARIX_PACKAGE_DIR}
  PATH_VARS PLENARIX_PLUGIN_INSTALL_DIR)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sdk/PlenarixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sdk/PlenarixConfig.cmake ${PROJECT_BINARY_DIR}/sdk/PlenarixConfigVersion.cmake
  DESTINATION ${PLENARIX_PACKAGE_DIR} COMPONENT sdk)
