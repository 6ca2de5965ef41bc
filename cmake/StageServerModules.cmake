# Stages the server's run-time npm packages (package.json "dependencies", no development ones) in
# WORK_DIR/node_modules for the install, with `npm ci --omit=dev`, which checks each tarball
# against the integrity recorded in the lockfile. The pinned npm that the build fetched (NPM_CLI)
# runs under the bundled runtime NODE.
#
#   cmake -DLOCK_DIR=<server dir> -DWORK_DIR=<dir> -DNODE=<bundled node> -DNPM_CLI=<npm-cli.js>
#         -P StageServerModules.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var LOCK_DIR WORK_DIR NODE NPM_CLI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "StageServerModules.cmake: ${var} manquant")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY_FILE "${LOCK_DIR}/package.json" "${WORK_DIR}/package.json")
file(COPY_FILE "${LOCK_DIR}/package-lock.json" "${WORK_DIR}/package-lock.json")
execute_process(
  COMMAND "${NODE}" "${NPM_CLI}" ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE npm_result)
if(NOT npm_result EQUAL 0)
  message(FATAL_ERROR "npm ci a échoué (${npm_result}) : les paquets du serveur n’ont pas pu être récupérés.")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}/node_modules")

# ONNX Runtime's Node package carries every platform's build, and the web build comes along with
# the transformers package although Node never loads it: the bundle keeps Linux x64's CPU build.
file(GLOB ort_builds LIST_DIRECTORIES true "${WORK_DIR}/node_modules/onnxruntime-node/bin/napi-v*/*"
  "${WORK_DIR}/node_modules/onnxruntime-node/bin/napi-v*/linux/*")
foreach(build IN LISTS ort_builds)
  if(NOT build MATCHES "/linux$" AND NOT build MATCHES "/linux/x64$")
    file(REMOVE_RECURSE "${build}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}/node_modules/onnxruntime-web")
