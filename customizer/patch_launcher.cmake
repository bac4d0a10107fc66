# Compiles the configuration text into a freshly linked launcher with the freshly built customizer.
# Run with cmake -P and -DVXCUST=<customizer> -DCFG=<text> -DEXE=<launcher file>.
# Fails (and removes the launcher, so that the next build links and patches it again) unless the
# customizer wrote the block and reported no error and no warning.
get_filename_component(dir "${EXE}" DIRECTORY)
get_filename_component(name "${EXE}" NAME)
execute_process(COMMAND "${VXCUST}" "${CFG}" "${dir}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "Error|Warning|Illigal|Not found|CFG file open error"
   OR NOT out MATCHES "${name}: [0-9]+ bytes free")
  file(REMOVE "${EXE}")
  message(FATAL_ERROR "customizer did not patch ${EXE}:\n${out}${err}")
endif()
string(REGEX MATCH "${name}: [0-9]+ bytes free" free "${out}")
message(STATUS "${free}")
