# Reads the built-in settings of the chosen profile from the settings file and writes
# them into a generated header, so one file holds every setting.
set(VEYO_SETTINGS_FILE "${CMAKE_SOURCE_DIR}/config/settings.json" CACHE FILEPATH
    "The built-in settings: product, and the dev and release profiles")
file(READ "${VEYO_SETTINGS_FILE}" VEYO_SETTINGS_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VEYO_SETTINGS_FILE}")

function(veyo_setting out)
  string(JSON value ERROR_VARIABLE err GET "${VEYO_SETTINGS_JSON}" ${ARGN})
  if(err)
    message(FATAL_ERROR "${VEYO_SETTINGS_FILE}: cannot read ${ARGN}: ${err}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(NOT VEYO_PROFILE STREQUAL "dev" AND NOT VEYO_PROFILE STREQUAL "release")
  message(FATAL_ERROR "VEYO_PROFILE must be dev or release, not '${VEYO_PROFILE}'")
endif()

veyo_setting(VEYO_PRODUCT_NAME product name)
veyo_setting(VEYO_PRODUCT_VERSION product version)
veyo_setting(VEYO_PACKAGE_NAME product packageName)
veyo_setting(VEYO_APP_IDENTIFIER product appIdentifier)
veyo_setting(VEYO_SHELL_NAME product shellName)
veyo_setting(VEYO_DEV_URL product devUrl)

# The host settings: the page's connect-src and the fetch allow-list are built from
# them, so a profile without them would build a program that reaches no service.
# A release speaks https only; the dev profile may name the loopback hosts.
# A host setting that is absent counts as empty.
function(veyo_host_setting out key)
  string(JSON value ERROR_VARIABLE err GET "${VEYO_SETTINGS_JSON}" profiles ${VEYO_PROFILE} ${key})
  if(err)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
set(host_regex "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
set(loopback_regex "^(127\\.0\\.0\\.1|localhost)$")
set(faults "")
veyo_host_setting(VEYO_API_BASE_URL apiBaseUrl)
if(VEYO_API_BASE_URL STREQUAL "")
  list(APPEND faults "apiBaseUrl is empty")
elseif(NOT VEYO_API_BASE_URL MATCHES "^(https?)://([A-Za-z0-9.-]+)(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
  list(APPEND faults "apiBaseUrl is not a URL: ${VEYO_API_BASE_URL}")
else()
  set(api_scheme "${CMAKE_MATCH_1}")
  set(api_host "${CMAKE_MATCH_2}")
  if(NOT api_host MATCHES "${host_regex}" OR api_host MATCHES "\\.\\.")
    list(APPEND faults "apiBaseUrl is not a URL: ${VEYO_API_BASE_URL}")
  elseif(VEYO_PROFILE STREQUAL "release" AND api_host MATCHES "${loopback_regex}")
    list(APPEND faults "apiBaseUrl names a loopback host: ${VEYO_API_BASE_URL}")
  elseif(api_scheme STREQUAL "http" AND (VEYO_PROFILE STREQUAL "release" OR NOT api_host MATCHES "${loopback_regex}"))
    list(APPEND faults "apiBaseUrl must be an https URL: ${VEYO_API_BASE_URL}")
  endif()
endif()
foreach(pair serviceDomain:SERVICE_DOMAIN contentHost:CONTENT_HOST contentDomain:CONTENT_DOMAIN
             objectStorageDomain:OBJECT_STORAGE_DOMAIN cdnDomain:CDN_DOMAIN)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 var)
  veyo_host_setting(value ${key})
  if(value STREQUAL "")
    list(APPEND faults "${key} is empty")
  elseif(NOT value MATCHES "${host_regex}" OR value MATCHES "\\.\\.")
    list(APPEND faults "${key} is not a host name: ${value}")
  elseif(VEYO_PROFILE STREQUAL "release" AND value MATCHES "${loopback_regex}")
    list(APPEND faults "${key} names a loopback host")
  endif()
  set(VEYO_${var} "${value}")
endforeach()
if(faults)
  list(JOIN faults "\n  " fault_lines)
  message(FATAL_ERROR "The ${VEYO_PROFILE} profile of ${VEYO_SETTINGS_FILE} lacks usable host settings:\n"
    "  ${fault_lines}\n"
    "The page's connect-src and the fetch allow-list are built from apiBaseUrl, serviceDomain, "
    "contentHost, contentDomain, objectStorageDomain and cdnDomain; fill in every one "
    "(host names only, the API as an https URL).")
endif()

# The manifest verification key: the dev profile reads the development public key;
# a release build must be handed the real one and refuses to configure without it.
set(VEYO_MANIFEST_PUBLIC_KEY "" CACHE STRING "Base64 of the raw 32-byte Ed25519 key that verifies manifests")
if(VEYO_MANIFEST_PUBLIC_KEY STREQUAL "")
  veyo_setting(key_file profiles ${VEYO_PROFILE} manifestPublicKeyFile)
  if(key_file STREQUAL "")
    message(FATAL_ERROR "The ${VEYO_PROFILE} profile needs -DVEYO_MANIFEST_PUBLIC_KEY=<base64 of the Ed25519 public key>")
  endif()
  file(READ ${CMAKE_SOURCE_DIR}/${key_file} key_text)
  string(STRIP "${key_text}" VEYO_MANIFEST_PUBLIC_KEY_VALUE)
else()
  set(VEYO_MANIFEST_PUBLIC_KEY_VALUE "${VEYO_MANIFEST_PUBLIC_KEY}")
endif()

set(VEYO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${VEYO_GENERATED_DIR}/veyo/build_config.h @ONLY)
add_library(veyo_build_config INTERFACE)
target_include_directories(veyo_build_config INTERFACE ${VEYO_GENERATED_DIR})
