# Every outside library comes from a Debian package (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem date_time)
find_package(fmt REQUIRED)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(UNIVALUE REQUIRED IMPORTED_TARGET libunivalue)
# The HTTP server holds a connection's writes with bufferevent_suspend_write_ and
# bufferevent_unsuspend_write_ (declared in src/httpserver/direct_write.cpp),
# which libevent exports from 2.1.8 on.
pkg_check_modules(LIBEVENT IMPORTED_TARGET libevent>=2.1.8 libevent_pthreads>=2.1.8)
if(NOT LIBEVENT_FOUND)
  message(FATAL_ERROR "libevent 2.1.8 or newer (with libevent_pthreads) is needed: the HTTP server uses its "
                      "write-suspend calls. Run scripts/install-deps.sh (Debian: libevent-dev).")
endif()
# The wallet's storage uses INSERT ... RETURNING, which SQLite has from 3.35.0 on.
pkg_check_modules(SQLITE3 IMPORTED_TARGET sqlite3>=3.35.0)
if(NOT SQLITE3_FOUND)
  message(FATAL_ERROR "SQLite 3.35.0 or newer is needed: the wallet's storage uses INSERT ... RETURNING. "
                      "Run scripts/install-deps.sh (Debian: libsqlite3-dev).")
endif()
pkg_check_modules(ZMQ REQUIRED IMPORTED_TARGET libzmq)
# libzmq's flags hold "-isystem /usr/include/mit-krb5". CMake's pkg-config module
# moves such a directory to the include directories only when it runs pkg-config,
# on a tree's first configure; a reconfigure builds the target from the cache,
# which keeps it among the other flags, so every unit that includes zmq got
# another command line and missed the compiler cache. The target is set from the
# cached values here, the same on every configure, in the first one's order.
set(zelno_zmq_includes "$CACHE{ZMQ_INCLUDE_DIRS}")
set(zelno_zmq_options "")
set(zelno_zmq_flags "$CACHE{ZMQ_CFLAGS_OTHER}")
set(zelno_zmq_next_is_dir FALSE)
foreach(flag IN LISTS zelno_zmq_flags)
  if(zelno_zmq_next_is_dir)
    list(APPEND zelno_zmq_includes "${flag}")
    set(zelno_zmq_next_is_dir FALSE)
  elseif(flag STREQUAL "-isystem")
    set(zelno_zmq_next_is_dir TRUE)
  elseif(flag MATCHES "^-isystem(.+)$")
    list(APPEND zelno_zmq_includes "${CMAKE_MATCH_1}")
  else()
    list(APPEND zelno_zmq_options "${flag}")
  endif()
endforeach()
set_target_properties(PkgConfig::ZMQ PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${zelno_zmq_includes}"
                                                INTERFACE_COMPILE_OPTIONS "${zelno_zmq_options}")
pkg_check_modules(MINIUPNPC REQUIRED IMPORTED_TARGET miniupnpc)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

find_path(LEVELDB_INCLUDE_DIR leveldb/db.h REQUIRED)
find_library(LEVELDB_LIBRARY leveldb REQUIRED)
add_library(zelno_leveldb INTERFACE)
target_include_directories(zelno_leveldb SYSTEM INTERFACE ${LEVELDB_INCLUDE_DIR})
target_link_libraries(zelno_leveldb INTERFACE ${LEVELDB_LIBRARY})

find_path(RANDOMX_INCLUDE_DIR randomx.h REQUIRED)
find_library(RANDOMX_LIBRARY randomx REQUIRED)
add_library(zelno_randomx INTERFACE)
target_include_directories(zelno_randomx SYSTEM INTERFACE ${RANDOMX_INCLUDE_DIR})
target_link_libraries(zelno_randomx INTERFACE ${RANDOMX_LIBRARY})

find_path(NATPMP_INCLUDE_DIR natpmp.h REQUIRED)
find_library(NATPMP_LIBRARY natpmp REQUIRED)
add_library(zelno_natpmp INTERFACE)
target_include_directories(zelno_natpmp SYSTEM INTERFACE ${NATPMP_INCLUDE_DIR})
target_link_libraries(zelno_natpmp INTERFACE ${NATPMP_LIBRARY})

if(ZELNO_BUILD_TESTS OR ZELNO_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(ZELNO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()

# Debian's own interpreter: its python3-* packages install there, whatever comes first on PATH.
find_program(ZELNO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# Qt 5 for the GUI layer; QtTest only for its tests.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network)
if(ZELNO_BUILD_TESTS)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  # QtTest puts the build directory on every test unit's command line for
  # QTEST_MAIN's QFINDTESTDATA, which the GoogleTest binaries do not use; as an
  # absolute path it would keep ccache from sharing their objects between clones.
  get_target_property(zelno_qttest_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER zelno_qttest_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
  set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${zelno_qttest_defs}")
  # The QR tests read the codes back with zbar's reader.
  find_program(ZELNO_ZBARIMG zbarimg REQUIRED)
endif()
