# Our own code builds with every warning as an error.
function(zorvan_strict target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>
    $<$<COMPILE_LANGUAGE:CUDA>:-Werror=all-warnings -Xcompiler=-Wall,-Wextra,-Werror>)
endfunction()

# A test executable per test folder: every *_test.cpp in the folder, linked with gtest_main.
# LABELS threads marks tests that also run under ThreadSanitizer (make test-tsan).
function(zorvan_test name)
  cmake_parse_arguments(ARG "" "LABELS" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${_sources})
  zorvan_strict(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  if(ARG_LABELS STREQUAL "threads")
    set_property(GLOBAL APPEND PROPERTY ZORVAN_THREAD_TESTS ${name})
  endif()
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${ARG_LABELS})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
