include(GoogleTest)

# Sanitizer builds run several times slower: their tests get this many times
# the time limits given below.
if(ORVALO_SANITIZE)
  set(ORVALO_TEST_TIME_FACTOR 4)
else()
  set(ORVALO_TEST_TIME_FACTOR 1)
endif()

# orvalo_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT <seconds>])
# One GoogleTest program; each test case becomes its own CTest test so that
# `ctest -j` spreads them. Label "threads" marks tests that ThreadSanitizer
# runs; label "lab" marks tests that need network namespaces (root). TIMEOUT
# limits each test case in a normal build (default 10 s; times
# ORVALO_TEST_TIME_FACTOR with a sanitizer), so that a test that hangs fails
# within about a minute: give a program whose cases take seconds a few times
# what they take.
function(orvalo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 10)
  endif()
  math(EXPR timeout "${T_TIMEOUT} * ${ORVALO_TEST_TIME_FACTOR}")
  set(properties TIMEOUT ${timeout})
  # Discovered tests keep only one label, so the labels are joined into one
  # ("lab-threads"); `ctest -L` matches a regular expression, so -L threads
  # and -L lab both find it. Without labels none are set: an empty value
  # vanishes from the list, and LABELS would take the next word for its own.
  if(T_LABELS)
    list(JOIN T_LABELS "-" labels)
    list(APPEND properties LABELS ${labels})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()

# orvalo_add_fuzzer(<name> SOURCES ... LIBS ...)
# A libFuzzer target, built only with ORVALO_FUZZ; CTest runs it briefly over
# its seeds so that CI exercises it.
function(orvalo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORVALO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_test(NAME ${name} COMMAND ${name} -runs=20000 -max_len=2048 -seed=1)
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
endfunction()
