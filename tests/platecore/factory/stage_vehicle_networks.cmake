# cmake -DSOURCE=<kit networks> -DDEST=<dir> -P stage_vehicle_networks.cmake
# Adds the kit's vehicle attribute networks to a networks directory that holds the plate networks.
foreach(_name brand_model_points brand_model_crop headlights color_points color_crop)
  file(COPY ${SOURCE}/onnx/${_name}.onnx DESTINATION ${DEST}/onnx)
  file(COPY ${SOURCE}/synet/${_name}.xml ${SOURCE}/synet/${_name}.bin DESTINATION ${DEST}/synet)
endforeach()
