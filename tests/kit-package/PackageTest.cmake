# Run by ctest: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONSUMERS_DIR=... -DGENERATOR=... -DCXX=... -P PackageTest.cmake
cmake_minimum_required(VERSION 3.25)

foreach(lib ParvoxKitCore ParvoxKitSpeech ParvoxKitWidgets)
  if(NOT EXISTS ${BUILD_DIR}/lib/lib${lib}.so)
    message(FATAL_ERROR "lib${lib}.so is not built yet: build the ParvoxKitCore, ParvoxKitSpeech and ParvoxKitWidgets targets first")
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

set(core_output [=[server: https://mac.example:8443
secret: a+b+c
mac: Bureau
date: 2025-03-01T14:05:09.123Z
no fraction: none
placeholder: invalid
]=])
set(speech_output [=[voice: enhanced
rate: 0.9
]=])
set(widgets_output [=[class: ParvoxKit::StatusPill
pill: En ligne, live, glow 4
colour: #ff3b30
voice: premium
server: https://mac.example:8443
]=])

function(fail text)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command and stops on its failure; what it printed is left in last_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " line ${ARGN})
    fail("${line}\nexit: ${rc}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(check_program label program expected)
  execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    fail("${label}: ${program} exited ${rc}\n--- printed\n${out}${err}--- expected\n${expected}")
  endif()
  message(STATUS "${label}: output as expected")
endfunction()

# A program on one of the kit's libraries loads it and none of `others` (the kit's other
# libraries it must not need), nor Qt Gui, Widgets or Svg.
function(check_loads_only label program library others)
  run(ldd ${program})
  if(last_output MATCHES "lib(${others}|Qt6Gui|Qt6Widgets|Qt6Svg)[.]so")
    fail("${label}: ${program} loads ${CMAKE_MATCH_0}\n${last_output}")
  endif()
  if(NOT last_output MATCHES "lib${library}[.]so[^\n]*=> /" OR last_output MATCHES "not found")
    fail("${label}: ${program} does not load ${library}\n${last_output}")
  endif()
  message(STATUS "${label}: ${library} without ${others} or Qt Gui")
endfunction()


# Builds both consumers with find_package pointed at one place only. The Core one is configured
# with Qt Gui, Widgets and Svg hidden from find_package: it must not need them.
function(build_consumers label prefix)
  set(common -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)

  set(core ${work}/${label}-core)
  run(${CMAKE_COMMAND} -S ${CONSUMERS_DIR}/core -B ${core} ${common}
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Gui=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Svg=ON)
  run(${CMAKE_COMMAND} --build ${core})
  check_program(${label}/consumer-core ${core}/consumer-core "${core_output}")
  check_loads_only(${label}/consumer-core ${core}/consumer-core ParvoxKitCore "ParvoxKitWidgets")

  set(speech ${work}/${label}-speech)
  run(${CMAKE_COMMAND} -S ${CONSUMERS_DIR}/speech -B ${speech} ${common}
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Gui=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Svg=ON)
  run(${CMAKE_COMMAND} --build ${speech})
  check_program(${label}/consumer-speech ${speech}/consumer-speech "${speech_output}")
  check_loads_only(${label}/consumer-speech ${speech}/consumer-speech ParvoxKitSpeech "ParvoxKitWidgets|ParvoxKitCore")

  set(widgets ${work}/${label}-widgets)
  run(${CMAKE_COMMAND} -S ${CONSUMERS_DIR}/widgets -B ${widgets} ${common})
  run(${CMAKE_COMMAND} --build ${widgets})
  foreach(program consumer-widgets consumer)
    check_program(${label}/${program} ${widgets}/${program} "${widgets_output}")
  endforeach()
endfunction()

# (a) Straight from the build tree.
build_consumers(build-tree ${BUILD_DIR})

# (b) From an install into a fresh prefix; only the kit's component is installed.
set(prefix ${work}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ParvoxKit)
foreach(name ParvoxKitConfig.cmake ParvoxKitTargets.cmake parvoxkit-core.pc parvoxkit-speech.pc parvoxkit-widgets.pc parvoxkit.pc)
  file(GLOB_RECURSE found ${prefix}/*/${name})
  if(NOT found)
    fail("the install lacks ${name}")
  endif()
endforeach()
file(GLOB_RECURSE installed_targets ${prefix}/*/ParvoxKitTargets.cmake)
file(READ ${installed_targets} targets_text)
string(FIND "${targets_text}" "${SOURCE_DIR}" source_ref)
string(FIND "${targets_text}" "${BUILD_DIR}" build_ref)
if(NOT source_ref EQUAL -1 OR NOT build_ref EQUAL -1)
  fail("the installed targets still point into the source or build tree")
endif()

# The headers laid out are exactly the public ones, each in its library's folder, and none of the
# libraries' private headers (src/) among them.
set(public_root ${SOURCE_DIR}/ParvoxKit/include)
file(GLOB_RECURSE public_headers RELATIVE ${public_root} ${public_root}/*)
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*)
list(SORT public_headers)
list(SORT installed_headers)
if(NOT installed_headers STREQUAL public_headers)
  string(REPLACE ";" "\n  " installed_lines "${installed_headers}")
  string(REPLACE ";" "\n  " public_lines "${public_headers}")
  fail("include/ holds\n  ${installed_lines}\nbut the public headers are\n  ${public_lines}")
endif()
set(core_headers "")
set(speech_headers "")
set(widgets_headers "")
foreach(header ${installed_headers})
  if(header MATCHES "^ParvoxKit/Core/[A-Za-z0-9_]+[.]h$")
    list(APPEND core_headers ${header})
  elseif(header MATCHES "^ParvoxKit/Speech/[A-Za-z0-9_]+[.]h$")
    list(APPEND speech_headers ${header})
  elseif(header MATCHES "^ParvoxKit/Widgets/[A-Za-z0-9_]+[.]h$")
    list(APPEND widgets_headers ${header})
  else()
    fail("include/${header} is in none of ParvoxKit/Core/, ParvoxKit/Speech/, ParvoxKit/Widgets/")
  endif()
endforeach()
if(NOT core_headers OR NOT speech_headers OR NOT widgets_headers)
  fail("include/ParvoxKit/Core/, Speech/ or Widgets/ is empty")
endif()
file(GLOB_RECURSE private_headers ${SOURCE_DIR}/ParvoxKit/src/*.h)
foreach(header ${private_headers})
  get_filename_component(name ${header} NAME)
  if(EXISTS ${prefix}/include/ParvoxKit/Core/${name} OR EXISTS ${prefix}/include/ParvoxKit/Speech/${name}
     OR EXISTS ${prefix}/include/ParvoxKit/Widgets/${name})
    fail("the private header ${header} is installed")
  endif()
endforeach()
list(LENGTH core_headers core_count)
list(LENGTH speech_headers speech_count)
list(LENGTH widgets_headers widgets_count)
message(STATUS "installed: ${core_count} headers in ParvoxKit/Core/, ${speech_count} in ParvoxKit/Speech/, ${widgets_count} in ParvoxKit/Widgets/")

build_consumers(installed ${prefix})

# (c) Through pkg-config from the same prefix, compiled by hand: each library's headers all
# compile with that library's flags alone, and each program runs.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found: that form is not checked")
  file(REMOVE_RECURSE ${work})
  return()
endif()
file(GLOB_RECURSE installed_pc ${prefix}/*/parvoxkit-core.pc)
get_filename_component(pc_dir ${installed_pc} DIRECTORY)
get_filename_component(libdir ${pc_dir} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})

function(pkg_flags out)
  run(${PKG_CONFIG} ${ARGN})
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

function(compile_headers label module)
  pkg_flags(cflags --cflags ${module})
  set(source ${work}/${label}-headers.cpp)
  file(WRITE ${source} "")
  foreach(header ${ARGN})
    file(APPEND ${source} "#include <${header}>\n")
  endforeach()
  run(${CXX} -fsyntax-only ${source} ${cflags})
  message(STATUS "pkg-config ${module}: every ${label} header compiles")
endfunction()

pkg_flags(core_flags --cflags --libs parvoxkit-core)
if(core_flags MATCHES "Qt6?(Gui|Widgets|Svg)|ParvoxKitWidgets")
  fail("pkg-config parvoxkit-core asks for ${CMAKE_MATCH_0}: ${core_flags}")
endif()
compile_headers(Core parvoxkit-core ${core_headers})
run(${CXX} ${CONSUMERS_DIR}/core/main.cpp -o ${work}/pc-core ${core_flags} -Wl,-rpath,${libdir})
check_program(pkg-config/parvoxkit-core ${work}/pc-core "${core_output}")
check_loads_only(pkg-config/parvoxkit-core ${work}/pc-core ParvoxKitCore "ParvoxKitWidgets")

pkg_flags(speech_flags --cflags --libs parvoxkit-speech)
if(speech_flags MATCHES "Qt6?(Gui|Widgets|Svg|Network)|ParvoxKit(Widgets|Core)")
  fail("pkg-config parvoxkit-speech asks for ${CMAKE_MATCH_0}: ${speech_flags}")
endif()
compile_headers(Speech parvoxkit-speech ${speech_headers})
run(${CXX} ${CONSUMERS_DIR}/speech/main.cpp -o ${work}/pc-speech ${speech_flags} -Wl,-rpath,${libdir})
check_program(pkg-config/parvoxkit-speech ${work}/pc-speech "${speech_output}")
check_loads_only(pkg-config/parvoxkit-speech ${work}/pc-speech ParvoxKitSpeech "ParvoxKitWidgets|ParvoxKitCore")

compile_headers(Widgets parvoxkit-widgets ${widgets_headers})
foreach(module parvoxkit-widgets parvoxkit)
  pkg_flags(flags --cflags --libs ${module})
  run(${CXX} ${CONSUMERS_DIR}/widgets/main.cpp -o ${work}/pc-${module} ${flags} -Wl,-rpath,${libdir})
  check_program(pkg-config/${module} ${work}/pc-${module} "${widgets_output}")
endforeach()

file(REMOVE_RECURSE ${work})
