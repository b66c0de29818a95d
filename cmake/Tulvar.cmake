# Shared build rules for the project's own targets.

set(TULVAR_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

if(TULVAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TULVAR_FUZZ)
  # Coverage for libFuzzer in every target; the harnesses add the fuzzer's main when linking.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tulvar_defaults(target): warnings as errors on our own code; third-party code never goes through here.
function(tulvar_defaults target)
  target_compile_options(${target} PRIVATE ${TULVAR_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# tulvar_test(name SOURCES ... LIBS ... [WRAPPER script]): one GoogleTest executable registered with CTest.
# WRAPPER names a script under scripts/ that starts a service (keyring, cupsd) around the run.
function(tulvar_test name)
  cmake_parse_arguments(T "" "WRAPPER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tulvar_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_WRAPPER)
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/${T_WRAPPER} $<TARGET_FILE:${name}>
                     --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
  else()
    add_test(NAME ${name}
             COMMAND $<TARGET_FILE:${name}>
                     --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
