# cmake -DSOURCE=<networks dir> -DDEST=<dir> -P stage_networks.cmake
# Copies the project's networks and fills in a German two-line character network when there is none
# (the engine loads one for every plate type of a country): a copy of the Russian two-line reader.
file(REMOVE_RECURSE ${DEST})
file(COPY ${SOURCE}/onnx ${SOURCE}/synet DESTINATION ${DEST})
if(EXISTS ${SOURCE}/digests.sha256)
  file(COPY ${SOURCE}/digests.sha256 DESTINATION ${DEST})
endif()
if(NOT EXISTS ${DEST}/onnx/de_2line.onnx)
  file(COPY_FILE ${DEST}/onnx/ru_2line.onnx ${DEST}/onnx/de_2line.onnx)
endif()
foreach(_ext xml bin)
  if(NOT EXISTS ${DEST}/synet/de_2line.${_ext})
    file(COPY_FILE ${DEST}/synet/ru_2line.${_ext} ${DEST}/synet/de_2line.${_ext})
  endif()
endforeach()
