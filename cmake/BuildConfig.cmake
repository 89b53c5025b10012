# Reads the built-in settings of the chosen profile from config/settings.json and
# writes them into a generated header, so one file holds every setting.
file(READ ${CMAKE_SOURCE_DIR}/config/settings.json VEYO_SETTINGS_JSON)

function(veyo_setting out)
  string(JSON value ERROR_VARIABLE err GET "${VEYO_SETTINGS_JSON}" ${ARGN})
  if(err)
    message(FATAL_ERROR "config/settings.json: cannot read ${ARGN}: ${err}")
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
veyo_setting(VEYO_API_BASE_URL profiles ${VEYO_PROFILE} apiBaseUrl)
# JSON arrays, handed to the program as JSON text.
veyo_setting(VEYO_FETCH_ALLOW_LIST_JSON profiles ${VEYO_PROFILE} fetchAllowList)
veyo_setting(VEYO_CONNECT_SOURCES_JSON profiles ${VEYO_PROFILE} connectSources)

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
if(VEYO_PROFILE STREQUAL "release" AND VEYO_API_BASE_URL STREQUAL "")
  message(FATAL_ERROR "The release profile needs its service settings filled in config/settings.json")
endif()

set(VEYO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${VEYO_GENERATED_DIR}/veyo/build_config.h @ONLY)
add_library(veyo_build_config INTERFACE)
target_include_directories(veyo_build_config INTERFACE ${VEYO_GENERATED_DIR})
