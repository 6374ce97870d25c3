# How the project's targets are made: each library shows only its own
# folder's headers, links what it includes, and is built with ondrix_warnings.

# ondrix_headers(<target>): the headers of the current folder src/<folder>
# become "<folder>/name.h" to <target> and to whatever links it, and no other
# folder of src/ does. Each folder gets an include root of its own in the
# build tree holding only a link to the folder, so that a library sees the
# headers of what it links and nothing more.
function(ondrix_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  if(IS_SYMLINK ${root}/${folder})
    file(READ_SYMLINK ${root}/${folder} old)
    if(NOT old STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      file(REMOVE ${root}/${folder})
    endif()
  endif()
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# ondrix_add_tests(<name> SOURCES ... LIBS ...): one gtest binary registered
# with CTest. It sees the headers of LIBS and the test support in tests/.
function(ondrix_add_tests name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock ondrix_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ONDRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# ondrix_module(<lib> [PUBLIC ...] [PRIVATE ...] [TEST_LIBS ...] [EXCLUDE name ...]):
# every .cpp of the folder is the library, except *_test.cpp (its unit tests,
# one binary <lib>_tests), *_main.cpp (programs) and the files named in
# EXCLUDE (without .cpp; their own targets), whose tests are left out of
# <lib>_tests too. PUBLIC: the libraries its headers include; PRIVATE: those
# only its .cpp files include. TEST_LIBS: what its tests include besides.
function(ondrix_module lib)
  cmake_parse_arguments(M "" "" "PUBLIC;PRIVATE;TEST_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  foreach(name ${M_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${name}(_test)?\\.cpp$")
  endforeach()
  set(tests ${sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  add_library(${lib} STATIC ${sources})
  ondrix_headers(${lib})
  target_link_libraries(${lib} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE} ondrix_warnings)
  if(tests)
    ondrix_add_tests(${lib}_tests SOURCES ${tests} LIBS ${lib} ${M_PRIVATE} ondrix_testing ${M_TEST_LIBS})
  endif()
endfunction()

# Fails the configuration when a target that compiles code was made without
# ondrix_warnings, so that a new target cannot slip by the warnings.
function(ondrix_check_warnings)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(missing)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        get_target_property(libs ${t} LINK_LIBRARIES)
        if(NOT "ondrix_warnings" IN_LIST libs)
          list(APPEND missing ${t})
        endif()
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "Targets built without ondrix_warnings (link it PRIVATE): ${missing}")
  endif()
endfunction()
