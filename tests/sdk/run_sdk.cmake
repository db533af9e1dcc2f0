# Installs the built tree into a folder of the build (the plug-in and the host kit only), then
# configures, builds and runs the host project beside this script against that installation.
#   -DBUILD=<built tree> -DWORK=<scratch folder> -DSOURCE=<this folder> -DCXX=<compiler> [-DFLAGS=<flags>]
file(REMOVE_RECURSE ${WORK})
foreach(component plugin sdk)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix --component ${component}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "installing the ${component} failed")
  endif()
endforeach()
foreach(file lib/cmake/Plenarix/PlenarixConfig.cmake lib/cmake/Plenarix/PlenarixConfigVersion.cmake
             lib/zendrix/libPlenarix.so include/zendrix/PluginInterfaces.h)
  if(NOT EXISTS ${WORK}/prefix/${file})
    message(FATAL_ERROR "the installation has no ${file}")
  endif()
endforeach()
file(GLOB_RECURSE nested RELATIVE ${WORK}/prefix/include/zendrix ${WORK}/prefix/include/zendrix/*/*)
if(nested)
  message(FATAL_ERROR "installed headers in folders of the tree: ${nested}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/host -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
                        "-DCMAKE_CXX_FLAGS=${FLAGS}" -DCMAKE_PREFIX_PATH=${WORK}/prefix
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring the host project failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/host RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the host project failed")
endif()
execute_process(COMMAND ${WORK}/host/sdk_host RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the host project's section gave a wrong resultant")
endif()
