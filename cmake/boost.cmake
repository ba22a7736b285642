# Boost's headers alone, as the target qinghe_boost_headers: for the header-only
# libraries that need nothing linked (Multiprecision, for the values room). On
# Linux they are the system's, in /usr/include. The MinGW build must see
# nothing else of the build machine's /usr/include: it gets a folder of its own
# that holds only a link to Boost's headers, which are the same for every
# target.
add_library(qinghe_boost_headers INTERFACE)
if(WIN32)
  set(QINGHE_BOOST_VIEW ${CMAKE_BINARY_DIR}/boost-include)
  if(NOT EXISTS ${QINGHE_BOOST_VIEW}/boost)
    file(MAKE_DIRECTORY ${QINGHE_BOOST_VIEW})
    file(CREATE_LINK /usr/include/boost ${QINGHE_BOOST_VIEW}/boost SYMBOLIC)
  endif()
  target_include_directories(qinghe_boost_headers SYSTEM INTERFACE ${QINGHE_BOOST_VIEW})
endif()

# Boost's networking libraries (Asio, Beast, URL) for the http room and its
# tests, as the target qinghe_boost: the headers, threads, and on Windows
# sockets from Winsock (ws2_32, and mswsock for Asio's accept and connect).
add_library(qinghe_boost INTERFACE)
target_link_libraries(qinghe_boost INTERFACE qinghe_boost_headers)
if(WIN32)
  # Windows 7 and later: Asio's use of the newer socket calls.
  target_compile_definitions(qinghe_boost INTERFACE _WIN32_WINNT=0x0601)
  target_link_libraries(qinghe_boost INTERFACE ws2_32 mswsock)
endif()
find_package(Threads REQUIRED)
target_link_libraries(qinghe_boost INTERFACE Threads::Threads)

# HTTPS through OpenSSL: on Linux; Debian has no OpenSSL for MinGW, so the
# Windows build serves plain HTTP only (on loopback, where that is allowed).
if(WIN32)
  set(QINGHE_WEB_TLS_DEFAULT OFF)
else()
  set(QINGHE_WEB_TLS_DEFAULT ON)
endif()
option(QINGHE_WEB_TLS "HTTPS in qinghe-web, through OpenSSL" ${QINGHE_WEB_TLS_DEFAULT})
if(QINGHE_WEB_TLS)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(qinghe_boost INTERFACE OpenSSL::SSL OpenSSL::Crypto)
  target_compile_definitions(qinghe_boost INTERFACE QINGHE_WEB_TLS=1)
else()
  target_compile_definitions(qinghe_boost INTERFACE QINGHE_WEB_TLS=0)
endif()
