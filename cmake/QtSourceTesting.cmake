# qtsource_add_test(<name> LABEL <layer> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest binary; its cases are discovered when ctest runs and labelled by layer.
function(qtsource_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
                   ENVIRONMENT "QTSOURCE_REGISTRY=${CMAKE_BINARY_DIR}/test-registry/${name}")
endfunction()
