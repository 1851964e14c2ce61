# halvern_module_library(name sources...)
#   A piece of HALVERNW.DLL: a static library of position-independent code
#   that the module links whole and that tests may link directly.
function(halvern_module_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC hwin32)
endfunction()

# halvern_standin_library(name file_name output_dir sources...)
#   A platform stand-in library: an ELF shared object with a Windows file
#   name (WSOCK32.DLL, cl32.dll) that the loader opens by path.
function(halvern_standin_library name file_name output_dir)
  add_library(${name} SHARED ${ARGN})
  get_filename_component(_base ${file_name} NAME_WE)
  get_filename_component(_ext ${file_name} EXT)
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${_base} SUFFIX ${_ext}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
  target_link_libraries(${name} PRIVATE hwin32)
endfunction()

# halvern_test(name sources... [LIBS libs...] [LABELS labels...] [NETNS])
#   A GoogleTest program registered with CTest, one test per case. With
#   NETNS every case runs in a private network namespace of its own.
function(halvern_test name)
  cmake_parse_arguments(T "NETNS" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} halvern_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NETNS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/in_netns.sh)
  endif()
  # An empty label list would swallow the next property's name.
  set(_labels ${T_LABELS})
  if(NOT _labels)
    set(_labels unit)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${_labels}"
               ENVIRONMENT "HALVERN_BIN_DIR=${HALVERN_BIN_DIR};HALVERN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
