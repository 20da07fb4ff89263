# Build conventions shared by every target of the suite.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC OFF)
set(CMAKE_AUTORCC ON)
# A target's moc step reads only its own files (no target generates headers for another), so it
# need not wait for the targets it links: otherwise each library's compiling waits for the
# libraries below it, and the test binaries' for the whole install folder, which leaves CPUs
# idle in a cold build.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)
# Static libraries are also linked into the shared libraries that programs load.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(QVIL_CCACHE ccache)
if(QVIL_CCACHE)
    # The precompiled headers (below) are cached too only where the cache is told that their
    # macros and time stamps need not match.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${QVIL_CCACHE})
endif()

# Programs bind to the shared platform library at start: a change inside it needs no relink.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# lld links in a fraction of the default linker's time, and with --gc-sections it records only
# the shared libraries that code kept in the binary calls: a unity batch's object holds the code
# of a dozen files, and a program that needs one of them must not record (and load at start)
# the GUI or imaging libraries that another one calls. Every function and datum is its own
# section for that.
find_program(QVIL_LLD ld.lld)

# Linking is the memory-hungry step; keep it to one job on small machines.
set_property(GLOBAL PROPERTY JOB_POOLS link_pool=2)
set(CMAKE_JOB_POOL_LINK link_pool)

option(QVIL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(QVIL_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(QVIL_BUILD_BENCH "Build the benchmarks in bench/" OFF)
option(QVIL_FUZZ "Build the fuzz targets in fuzz/" OFF)

# The install folder as an installation lays it out: every program, library and data file.
set(QVIL_STAGE_DIR ${CMAKE_BINARY_DIR}/QvilOffice)
set(QVIL_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QVIL_STAGE_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QVIL_STAGE_DIR})

# Everything the staged install folder holds: programs add themselves, data/ adds its files.
add_custom_target(qvil_stage ALL)

add_library(qvil_options INTERFACE)
target_compile_features(qvil_options INTERFACE cxx_std_23)
target_compile_options(qvil_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(qvil_options INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QVIL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    QVIL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    QVIL_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    QVIL_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
target_include_directories(qvil_options INTERFACE ${PROJECT_SOURCE_DIR})
# A program or library records only the shared libraries it calls, so a program without windows
# does not load Qt's GUI libraries at start; optimised hash tables speed up symbol look-ups.
target_link_options(qvil_options INTERFACE LINKER:--as-needed LINKER:-O1 LINKER:--hash-style=gnu)
if(QVIL_LLD)
    target_compile_options(qvil_options INTERFACE -ffunction-sections -fdata-sections)
    target_link_options(qvil_options INTERFACE -fuse-ld=lld LINKER:--gc-sections)
endif()
# A unity build (the ci and asan presets) compiles each target's files in one compiler run, so
# the headers that most files share are read once a target instead of once a file (about a third
# of the CPU time; one batch a target took a ninth less than batches of twelve files, and no
# target has more than about thirty). Every file is then an included one, which GCC's warning
# about types that use an anonymous namespace takes for a header.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qvil_options INTERFACE -Wno-subobject-linkage)
endif()
if(QVIL_WARNINGS_AS_ERRORS)
    target_compile_options(qvil_options INTERFACE -Werror)
endif()
if(QVIL_SANITIZE)
    target_compile_options(qvil_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(qvil_options INTERFACE -fsanitize=address,undefined)
endif()
# libstdc++ offers std::expected only when the compiler claims C++20 concepts in full; clang
# before 19 implements what it needs but does not claim it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    target_compile_options(qvil_options INTERFACE -D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
# Under clang the fuzz build instruments all code for libFuzzer's coverage; the fuzz targets
# link libFuzzer itself. Undefined behaviour then stops a run like a crash does.
set(QVIL_LIBFUZZER OFF)
if(QVIL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(QVIL_LIBFUZZER ON)
    target_compile_options(qvil_options INTERFACE -fsanitize=fuzzer-no-link
        -fno-sanitize-recover=undefined)
    target_link_options(qvil_options INTERFACE -fno-sanitize-recover=undefined)
endif()

# qvil_compile_alone(target files...): files compiled on their own in a unity build: files that
# keep private names a neighbour of the same target also uses (their twins are to be merged),
# and files that call a library (poppler, libtiff) which the light programs linking their
# neighbours must not record: a batch's object is taken whole from its archive, and with it the
# static initialisers of every file in it, which the linker keeps.
function(qvil_compile_alone target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# qvil_add_library(name SOURCES ...): one static library of a layer or subsystem.
function(qvil_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC qvil_options)
endfunction()

# qvil_add_program(name SOURCES ... LIBS ...): a program staged into the install folder.
function(qvil_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qvil_options ${ARG_LIBS})
    add_dependencies(qvil_stage ${name})
endfunction()

# qvil_add_module(name OUTPUT file SOURCES ... LIBS ...): a module loaded at run time, staged
# as lib/<file>.so beside the platform library it shares with its host; only its entry point
# is visible.
function(qvil_add_module name)
    cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qvil_options ${ARG_LIBS} platform)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT} PREFIX ""
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${QVIL_STAGE_DIR}/lib)
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    if(NOT QVIL_SANITIZE)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    add_dependencies(qvil_stage ${name})
endfunction()

# qvil_add_test_binary(name [TIMEOUT seconds] [COST seconds] [PROGRAMS targets...] LIBS ...):
# one GoogleTest binary per folder; sources are added by the folder's services with
# target_sources, and every TEST becomes a ctest test that runs in its own process (120 seconds
# each unless TIMEOUT says otherwise; the sanitizer build runs a binary's tests in four processes
# instead). PROGRAMS names the programs and modules of the install folder its tests start or
# load (none when given empty); without it the whole install folder is built first. The
# sanitizer step builds only the binaries it runs, so a binary there must name what it needs.
# The binaries given a longer time-out hold the longest tests: ctest starts them first (until its
# own record of a run's times takes over), so they do not trail at the end of a parallel run.
# COST starts a binary's tests before those of the others in the same way without a longer
# time-out: for binaries that hold a test of half a minute or more among quick ones.
function(qvil_add_test_binary name)
    cmake_parse_arguments(ARG "" "TIMEOUT;COST" "LIBS;PROGRAMS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_COST)
        set(ARG_COST ${ARG_TIMEOUT})
    endif()
    add_executable(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QVIL_TEST_BIN_DIR})
    target_link_libraries(${name} PRIVATE qvil_options qvil_test_support ${ARG_LIBS})
    if(ARG_PROGRAMS OR "PROGRAMS" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
        add_dependencies(${name} qvil_stage_data ${ARG_PROGRAMS})
    else()
        add_dependencies(${name} qvil_stage)
    endif()
    if(QVIL_SANITIZE)
        # An instrumented process takes about 0.3 s to start (relocations and the registration
        # of its globals), more than most tests take: there the tests of a binary run in four
        # processes, GoogleTest's shards, so that two cores still share them evenly.
        foreach(shard RANGE 3)
            add_test(NAME ${name}.shard${shard} COMMAND ${name} --gtest_also_run_disabled_tests)
            set_tests_properties(${name}.shard${shard} PROPERTIES
                ENVIRONMENT "GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=${shard}"
                TIMEOUT 600 COST ${ARG_COST} LABELS ${name})
        endforeach()
        return()
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} LABELS ${name})
endfunction()

include(GoogleTest)

# Precompiled headers (GCC): the Qt Core and standard headers that nearly every file includes
# are parsed once a build instead of once in each compiler run (a unity batch, each file
# compiled alone, each one-file program or module). A precompiled header serves only code
# compiled with the flags it was made with, hence two of them: the suite's code, and test code
# (at -O0 with GoogleTest, as the test support library gives it). Called once at the end of the
# top-level list, when every target exists: each target that links qvil_options and more takes
# the one for its kind of code, unless it sets DISABLE_PRECOMPILE_HEADERS. A compiler run that
# cannot use it says why (an error where warnings are errors) and would parse the headers again.
set(QVIL_PRECOMPILED_HEADERS <QByteArray> <QCoreApplication> <QDateTime> <QDeadlineTimer> <QDir>
    <QElapsedTimer> <QEventLoop> <QFile> <QFileInfo> <QHash> <QList> <QLocale> <QObject>
    <QPointer> <QProcess> <QRegularExpression> <QScopeGuard> <QSet> <QString> <QStringList>
    <QTemporaryDir> <QThread> <QTimer> <QVariant> <algorithm> <array> <atomic> <chrono>
    <cstdint> <expected> <functional> <map> <memory> <mutex> <optional> <string> <thread>
    <utility> <vector>)

function(qvil_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qvil_targets_below(${subdir} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qvil_precompile_headers)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/qvil_pch_donor.cpp
        CONTENT "// The precompiled headers' own target.\n")
    add_library(qvil_pch STATIC ${CMAKE_BINARY_DIR}/qvil_pch_donor.cpp)
    target_link_libraries(qvil_pch PRIVATE qvil_options Qt6::Core)
    target_precompile_headers(qvil_pch PRIVATE ${QVIL_PRECOMPILED_HEADERS})
    add_library(qvil_test_pch STATIC ${CMAKE_BINARY_DIR}/qvil_pch_donor.cpp)
    target_link_libraries(qvil_test_pch PRIVATE qvil_options Qt6::Core GTest::gtest)
    target_compile_options(qvil_test_pch PRIVATE -O0)
    target_precompile_headers(qvil_test_pch PRIVATE ${QVIL_PRECOMPILED_HEADERS} <gtest/gtest.h>)
    qvil_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
                OR target MATCHES "^qvil_(test_)?pch$")
            continue()
        endif()
        get_target_property(libs ${target} LINK_LIBRARIES)
        get_target_property(own_headers ${target} DISABLE_PRECOMPILE_HEADERS)
        if(own_headers OR NOT libs OR NOT "qvil_options" IN_LIST libs)
            continue()
        endif()
        list(REMOVE_ITEM libs qvil_options ${CMAKE_DL_LIBS})
        if(NOT libs)
            continue()
        endif()
        if(target STREQUAL "qvil_test_support" OR "qvil_test_support" IN_LIST libs)
            target_precompile_headers(${target} REUSE_FROM qvil_test_pch)
        else()
            target_precompile_headers(${target} REUSE_FROM qvil_pch)
        endif()
        # Most targets' moc file is empty (no header of theirs declares a QObject): loading the
        # header would cost it more than it saves the few others.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
endfunction()
