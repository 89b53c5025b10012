# Run by CTest in script mode: SOURCE_DIR, WORK_DIR and GENERATOR are given.
file(READ "${SOURCE_DIR}/config/settings.json" settings)

set(good_hosts
  apiBaseUrl "https://api.x.vn"
  serviceDomain "x.vn"
  contentHost "c.y.com"
  contentDomain "y.com"
  objectStorageDomain "s3.cloud.com"
  cdnDomain "cdn.net")

# A settings file whose release profile has the good hosts, then the case's changes:
# pairs of key and value, a value "-" removing the key and "EMPTY" making it "".
function(release_settings out)
  set(json "${settings}")
  set(pairs ${good_hosts} ${ARGN})
  list(LENGTH pairs n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} key)
    list(GET pairs ${j} value)
    if(value STREQUAL "-")
      string(JSON json REMOVE "${json}" profiles release ${key})
    else()
      if(value STREQUAL "EMPTY")
        set(value "")
      endif()
      string(REPLACE "\\" "\\\\" escaped "${value}")
      string(REPLACE "\"" "\\\"" escaped "${escaped}")
      string(JSON json SET "${json}" profiles release ${key} "\"${escaped}\"")
    endif()
  endforeach()
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

set(failures "")
# Each case: a name, the message it must stop with, then its changes to the good hosts.
function(expect_refused name expected)
  release_settings(json ${ARGN})
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/settings.json" "${json}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -G "${GENERATOR}" -S "${SOURCE_DIR}" -B "${dir}/build"
      -DVEYO_PROFILE=release -DVEYO_SETTINGS_FILE=${dir}/settings.json
      -DVEYO_MANIFEST_PUBLIC_KEY=AAAA -DVEYO_BUILD_TESTS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")
  if(rc EQUAL 0)
    set(failures "${failures}\n${name}: configured, but should have stopped" PARENT_SCOPE)
  elseif(NOT flat MATCHES "lacks usable host settings")
    set(failures "${failures}\n${name}: stopped without the host-settings message:\n${err}" PARENT_SCOPE)
  else()
    foreach(fault IN LISTS expected)
      string(FIND "${flat}" "${fault}" at)
      if(at EQUAL -1)
        set(failures "${failures}\n${name}: the message does not say '${fault}':\n${err}" PARENT_SCOPE)
      endif()
    endforeach()
  endif()
endfunction()

expect_refused(empty
  "apiBaseUrl is empty;serviceDomain is empty;contentHost is empty;contentDomain is empty;objectStorageDomain is empty;cdnDomain is empty"
  apiBaseUrl EMPTY serviceDomain EMPTY contentHost EMPTY contentDomain EMPTY
  objectStorageDomain EMPTY cdnDomain EMPTY)
expect_refused(absent "cdnDomain is empty;objectStorageDomain is empty"
  cdnDomain - objectStorageDomain -)
expect_refused(http-api "apiBaseUrl must be an https URL" apiBaseUrl "http://api.x.vn")
expect_refused(loopback "contentHost names a loopback host" contentHost "127.0.0.1")
expect_refused(quote "serviceDomain is not a host name" serviceDomain "x.vn\" x")

# The good hosts configure, and reach the generated header.
release_settings(json)
set(dir "${WORK_DIR}/good")
file(REMOVE_RECURSE "${dir}")
file(WRITE "${dir}/settings.json" "${json}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -G "${GENERATOR}" -S "${SOURCE_DIR}" -B "${dir}/build"
    -DVEYO_PROFILE=release -DVEYO_SETTINGS_FILE=${dir}/settings.json
    -DVEYO_MANIFEST_PUBLIC_KEY=AAAA -DVEYO_BUILD_TESTS=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  set(failures "${failures}\ngood: did not configure:\n${err}")
else()
  file(READ "${dir}/build/generated/veyo/build_config.h" header)
  foreach(line "kServiceDomain = \"x.vn\"" "kCdnDomain = \"cdn.net\"" "kApiBaseUrl = \"https://api.x.vn\"")
    string(FIND "${header}" "${line}" at)
    if(at EQUAL -1)
      set(failures "${failures}\ngood: the generated header lacks ${line}")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "release configuration checks:${failures}")
endif()
