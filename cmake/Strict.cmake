# Our own code builds with every warning as an error.
function(zorvan_strict target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>
    $<$<COMPILE_LANGUAGE:CUDA>:-Werror=all-warnings -Xcompiler=-Wall,-Wextra,-Werror>)
endfunction()

# A test executable per test folder: every *_test.cpp in the folder, linked with gtest_main and LIBS.
# The files named after THREADS make a second executable, <name>_threads, whose tests carry the label
# "threads" and also run under ThreadSanitizer (make test-tsan). LABELS threads labels the whole folder.
function(zorvan_test name)
  cmake_parse_arguments(ARG "" "LABELS" "LIBS;THREADS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_thread_sources)
  foreach(_file IN LISTS ARG_THREADS)
    set(_path ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
    if(NOT EXISTS ${_path})
      message(FATAL_ERROR "zorvan_test(${name}): no thread test ${_path}")
    endif()
    list(REMOVE_ITEM _sources ${_path})
    list(APPEND _thread_sources ${_path})
  endforeach()
  _zorvan_test_executable(${name} "${_sources}" "${ARG_LIBS}" "${ARG_LABELS}")
  if(_thread_sources)
    _zorvan_test_executable(${name}_threads "${_thread_sources}" "${ARG_LIBS}" threads)
  endif()
endfunction()

function(_zorvan_test_executable name sources libs labels)
  add_executable(${name} ${sources})
  zorvan_strict(${name})
  target_link_libraries(${name} PRIVATE ${libs} zorvan_test_support GTest::gtest_main GTest::gmock Threads::Threads)
  if(labels STREQUAL "threads")
    set_property(GLOBAL APPEND PROPERTY ZORVAN_THREAD_TESTS ${name})
  endif()
  if(labels)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${labels})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
