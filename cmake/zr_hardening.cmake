# ZR_HARDENING: the compiler and linker flags Debian builds its packages with
# (dpkg-buildflags with every hardening feature: _FORTIFY_SOURCE, the stack
# protector, format checks, full RELRO with immediate binding; PIE is the
# compiler's default). The programs read pictures and tones from SD cards and
# run as root, so what ships is built with them.
option(ZR_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(NOT ZR_HARDENING)
  return()
endif()
find_program(ZR_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
# The flags of the architecture built for: the package's, or the host's.
set(zr_flags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
if(ZR_DEBIAN_ARCH)
  list(APPEND zr_flags_env DEB_HOST_ARCH=${ZR_DEBIAN_ARCH})
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  # Run from the source root: the file-prefix map then makes paths relative to it.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${zr_flags_env} ${ZR_DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE zr_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# The build type keeps its own optimisation: its flags come after these.
string(APPEND CMAKE_C_FLAGS " ${zr_CPPFLAGS} ${zr_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${zr_CPPFLAGS} ${zr_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${zr_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${zr_LDFLAGS}")
message(STATUS "hardening: ${zr_CPPFLAGS} ${zr_CXXFLAGS} ${zr_LDFLAGS}")
