# The vehicle attribute test networks with known answers (vehicle_networks.py), made at build time into
# <build>/vehicle_networks/{onnx,synet}, enciphered, plain copies under plain/. Link
# zorvan_vehicle_test_networks and use kit/vehicle_test_networks.h.
if(NOT TARGET zorvan_vehicle_test_networks)
  set(_vehicle_kit_dir ${CMAKE_SOURCE_DIR}/tests/kit)
  set(_vehicle_networks_dir ${CMAKE_BINARY_DIR}/vehicle_networks)
  set(_vehicle_stamp ${_vehicle_networks_dir}/.made)
  file(GLOB _vehicle_kit_scripts CONFIGURE_DEPENDS ${_vehicle_kit_dir}/*.py)

  add_custom_command(OUTPUT ${_vehicle_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_vehicle_networks_dir}/onnx ${_vehicle_networks_dir}/synet
            ${_vehicle_networks_dir}/plain
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=protect_shadow_gap=0:detect_leaks=0
            ${ZORVAN_PYTHON} ${_vehicle_kit_dir}/vehicle_networks.py ${_vehicle_networks_dir}
            --encipher $<TARGET_FILE:zorvan_encipher>
    COMMAND ${CMAKE_COMMAND} -E touch ${_vehicle_stamp}
    DEPENDS ${_vehicle_kit_scripts} zorvan_encipher
    COMMENT "Making the vehicle attribute test networks"
    VERBATIM)
  add_custom_target(zorvan_vehicle_test_network_files ALL DEPENDS ${_vehicle_stamp})

  add_library(zorvan_vehicle_test_networks INTERFACE)
  add_dependencies(zorvan_vehicle_test_networks zorvan_vehicle_test_network_files)
  target_include_directories(zorvan_vehicle_test_networks INTERFACE ${_vehicle_kit_dir}/include)
  target_compile_definitions(zorvan_vehicle_test_networks INTERFACE
    ZORVAN_VEHICLE_TEST_NETWORKS_DIR="${_vehicle_networks_dir}")
endif()
