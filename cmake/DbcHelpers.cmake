# Shared helpers: one library per source folder, one test program per test folder.

# dbc_add_subdirectories(DIR): add every direct child folder of DIR that has a CMakeLists.txt.
function(dbc_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# dbc_glob_sources(VAR DIR): every .cpp below DIR, re-globbed when files come and go.
function(dbc_glob_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# dbc_test(NAME SOURCES ... LIBS ... [LABELS ...] [SERVERS pg mysql] [TIMEOUT seconds])
# A GoogleTest program run as one ctest test. SERVERS ties it to the throwaway
# database servers' fixtures and labels it with their names.
function(dbc_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;SERVERS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dbc_test_support GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${T_LABELS} ${T_SERVERS})
  if(NOT labels)
    set(labels unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "DB_TEST_SERVERS_DIR=${DBC_TEST_SERVERS_DIR}")
  foreach(server IN LISTS T_SERVERS)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED ${server}_server)
  endforeach()
endfunction()
