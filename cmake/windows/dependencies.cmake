# What the Windows build takes in place of the Linux packages it cannot use (Debian has no mingw
# build of them): the header-only libraries straight from the build machine's headers, SQLite
# from its amalgamation, GoogleTest from its sources, and the system's own CNG (bcrypt) where
# Linux has OpenSSL.

# CLI11 and nlohmann/json through a folder of their own: adding /usr/include itself would put the
# build machine's C library headers in front of mingw's.
set(ZAL_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${ZAL_HEADER_ONLY_DIR})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} not found (Debian: libcli11-dev nlohmann-json3-dev)")
  endif()
  if(NOT EXISTS ${ZAL_HEADER_ONLY_DIR}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${ZAL_HEADER_ONLY_DIR}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(zal_header_only INTERFACE)
target_include_directories(zal_header_only SYSTEM INTERFACE ${ZAL_HEADER_ONLY_DIR})
add_library(CLI11::CLI11 ALIAS zal_header_only)
add_library(nlohmann_json::nlohmann_json ALIAS zal_header_only)

# SQLite: the amalgamation scripts/install-deps.sh puts in place.
set(ZAL_SQLITE_AMALGAMATION /usr/local/src/zal-sqlite-amalgamation CACHE PATH
    "folder holding SQLite's sqlite3.c and sqlite3.h")
if(NOT EXISTS ${ZAL_SQLITE_AMALGAMATION}/sqlite3.c)
  message(FATAL_ERROR "no SQLite amalgamation in ${ZAL_SQLITE_AMALGAMATION}: run scripts/install-deps.sh")
endif()
enable_language(C)
add_library(zal_sqlite3 STATIC ${ZAL_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(zal_sqlite3 SYSTEM PUBLIC ${ZAL_SQLITE_AMALGAMATION})
# The history needs neither extensions loaded at run time nor the deprecated interfaces.
target_compile_definitions(zal_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_DEPRECATED
                           SQLITE_DEFAULT_FOREIGN_KEYS=1 SQLITE_THREADSAFE=1)
target_compile_options(zal_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS zal_sqlite3)

# GoogleTest, built from the sources Debian's googletest package ships.
if(ZAL_BUILD_TESTS)
  set(ZAL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZAL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(ZAL_GTEST_FROM_SOURCE ON)
endif()

# cpp-httplib for the station's live page: the header-only httplib.h that scripts/install-deps.sh
# unpacks from Debian's source package (the version of the Linux build's libcpp-httplib-dev; made
# with 0.11.4). Without OpenSSL, zlib or brotli it needs only Winsock, and Vista's socket calls
# (inet_pton, inet_ntop, WSAPoll) declared.
set(ZAL_CPP_HTTPLIB_DIR /usr/local/src/zal-cpp-httplib CACHE PATH "folder holding cpp-httplib's header-only httplib.h")
if(NOT EXISTS ${ZAL_CPP_HTTPLIB_DIR}/httplib.h)
  message(FATAL_ERROR "no header-only httplib.h in ${ZAL_CPP_HTTPLIB_DIR} (the station's live page): "
                      "run scripts/install-deps.sh")
endif()
if(EXISTS ${ZAL_CPP_HTTPLIB_DIR}/debian-version)
  file(STRINGS ${ZAL_CPP_HTTPLIB_DIR}/debian-version ZAL_CPP_HTTPLIB_VERSION LIMIT_COUNT 1)
  message(STATUS "cpp-httplib ${ZAL_CPP_HTTPLIB_VERSION}, header-only, from ${ZAL_CPP_HTTPLIB_DIR}")
endif()
add_library(zal_cpp_httplib INTERFACE)
target_include_directories(zal_cpp_httplib SYSTEM INTERFACE ${ZAL_CPP_HTTPLIB_DIR})
target_compile_definitions(zal_cpp_httplib INTERFACE _WIN32_WINNT=0x0A00)
target_link_libraries(zal_cpp_httplib INTERFACE ws2_32)
