# qtsource_add_test(<name> LABEL <layer> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>]
#                   [PARALLEL])
# One GoogleTest binary; its cases are discovered when ctest runs and labelled by layer.
#
# Every case of a binary sees the same registry file (QTSOURCE_REGISTRY), so by default the
# cases of one binary run one at a time (a resource lock), while different binaries still run
# in parallel. PARALLEL lifts the lock for binaries whose cases share no registry state.
function(qtsource_add_test name)
    cmake_parse_arguments(T "PARALLEL" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(_props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QTSOURCE_REGISTRY=${CMAKE_BINARY_DIR}/test-registry/${name}")
    if(NOT T_PARALLEL)
        list(APPEND _props RESOURCE_LOCK "registry:${name}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${_props})
endfunction()
