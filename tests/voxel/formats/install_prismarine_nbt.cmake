# Puts prismarine-nbt 2.8.0, the schematic tests' reader, under PREFIX, unless
# it is there already.
#   cmake -DPREFIX=<dir> -P install_prismarine_nbt.cmake
set(version 2.8.0)
set(package ${PREFIX}/node_modules/prismarine-nbt/package.json)
if(EXISTS ${package})
  file(READ ${package} json)
  string(JSON installed ERROR_VARIABLE json_error GET "${json}" version)
  if(installed STREQUAL version)
    return()
  endif()
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm is missing: it installs prismarine-nbt for the schematic tests")
endif()
execute_process(COMMAND ${NPM} install --prefix ${PREFIX} prismarine-nbt@${version}
                        --no-audit --no-fund --prefer-offline --loglevel=error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm install prismarine-nbt@${version} failed (${status})")
endif()
