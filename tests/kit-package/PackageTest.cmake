# Run by ctest: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DCXX=... -P PackageTest.cmake
cmake_minimum_required(VERSION 3.25)

foreach(lib ParvoxKitCore ParvoxKitWidgets)
  if(NOT EXISTS ${BUILD_DIR}/lib/lib${lib}.so)
    message(FATAL_ERROR "lib${lib}.so is not built yet: build the ParvoxKitCore and ParvoxKitWidgets targets first")
  endif()
endforeach()

# A scratch directory outside the source tree, removed at the end whatever happened.
if(DEFINED ENV{TMPDIR})
  set(tmp_root $ENV{TMPDIR})
else()
  set(tmp_root /tmp)
endif()
string(RANDOM LENGTH 10 suffix)
set(work ${tmp_root}/parvoxkit-package-${suffix})
file(MAKE_DIRECTORY ${work})

set(expected_output [=[server: https://mac.example:8443
secret: a+b+c
mac: Bureau
date: 2025-03-01T14:05:09.123Z
no fraction: none
placeholder: invalid
]=])

set(failure "")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " line ${ARGN})
    set(failure "${line}\nexit: ${rc}\n${out}\n${err}" PARENT_SCOPE)
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(check_program label program)
  execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected_output)
    set(failure "${label}: ${program} exited ${rc}\n--- printed\n${out}${err}--- expected\n${expected_output}" PARENT_SCOPE)
  else()
    message(STATUS "${label}: output as expected")
  endif()
endfunction()

# Builds the consumer with find_package pointed at one place only.
function(build_consumer label prefix)
  set(build ${work}/consumer-${label})
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  if(failure)
    set(failure "${failure}" PARENT_SCOPE)
    return()
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  if(failure)
    set(failure "${failure}" PARENT_SCOPE)
    return()
  endif()
  foreach(program consumer consumer-core)
    check_program("${label}/${program}" ${build}/${program})
    if(failure)
      set(failure "${failure}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

macro(stop_on_failure)
  if(failure)
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "${failure}")
  endif()
endmacro()

# (a) Straight from the build tree.
build_consumer(build-tree ${BUILD_DIR})
stop_on_failure()

# (b) From an install into a fresh prefix; only the kit's component is installed.
set(prefix ${work}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ParvoxKit)
stop_on_failure()
file(GLOB_RECURSE installed_config ${prefix}/*/ParvoxKitConfig.cmake)
file(GLOB_RECURSE installed_targets ${prefix}/*/ParvoxKitTargets.cmake)
file(GLOB_RECURSE installed_pc ${prefix}/*/parvoxkit.pc)
if(NOT installed_config OR NOT installed_targets OR NOT installed_pc OR NOT EXISTS ${prefix}/include/ParvoxKit/Pairing.h)
  set(failure "the install lacks its config, targets, pkg-config file or headers")
endif()
stop_on_failure()
file(READ ${installed_targets} targets_text)
string(FIND "${targets_text}" "${SOURCE_DIR}" source_ref)
string(FIND "${targets_text}" "${BUILD_DIR}" build_ref)
if(NOT source_ref EQUAL -1 OR NOT build_ref EQUAL -1)
  set(failure "the installed targets still point into the source or build tree")
endif()
stop_on_failure()
build_consumer(installed ${prefix})
stop_on_failure()

# (c) Through pkg-config from the same prefix, compiled by hand.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  get_filename_component(pc_dir ${installed_pc} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags --libs parvoxkit)
  stop_on_failure()
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  get_filename_component(libdir ${pc_dir} DIRECTORY)
  run(${CXX} ${CONSUMER_DIR}/main.cpp -o ${work}/consumer-pc ${flags} -Wl,-rpath,${libdir})
  stop_on_failure()
  check_program(pkg-config ${work}/consumer-pc)
  stop_on_failure()
else()
  message(STATUS "pkg-config not found: that form is not checked")
endif()

file(REMOVE_RECURSE ${work})
