# Helpers that keep each area's CMakeLists.txt to a few lines. Every .cpp in an area folder belongs
# to that area's library, so adding a file needs no edit here.

# norvale_area_library(<name> [SHARED] [LIBS <libraries>...])
# A library from every .cpp of the calling folder; static and position-independent unless SHARED.
function(norvale_area_library name)
    cmake_parse_arguments(ARG "SHARED" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # An area with no sources yet still links, so its dependents can name it.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        return()
    endif()
    if(ARG_SHARED)
        add_library(${name} SHARED ${sources})
    else()
        add_library(${name} STATIC ${sources})
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# norvale_command_group(<name> LIBS <libraries>...)
# A command-group module that the backend loads with dlopen.
function(norvale_command_group name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${name} MODULE ${sources})
    set_target_properties(${name} PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    add_dependencies(NorvaleBackend ${name})
endfunction()

# norvale_area_tests(<name> [LIBS <libraries>...])
# One GoogleTest program from every *Test.cpp of the calling folder, registered with CTest; each test
# carries the program's name as its label, so a tree that builds some programs runs just theirs.
function(norvale_area_tests name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} NorvaleTestSupport GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
    # The tests point HOME at temporary folders; an XDG folder variable of the developer's session must
    # not lead them back to the real per-user folders (empty values count as unset). Set on the
    # discovered tests by a file that CTest reads after the discovery's own.
    set(environmentFile ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${environmentFile} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"XDG_DATA_HOME=;XDG_STATE_HOME=;XDG_CONFIG_HOME=\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environmentFile})
endfunction()

# Adds every immediate subfolder of the calling folder that has a CMakeLists.txt.
function(norvale_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# As norvale_add_subfolders, leaving out the named folders.
function(norvale_add_subfolders_except)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        get_filename_component(leaf ${child} NAME)
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt AND NOT leaf IN_LIST ARGN)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
