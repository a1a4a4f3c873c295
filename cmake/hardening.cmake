# The hardening flags that Debian builds its packages with, on every target
# of the project, so that the installed programs and the library code in
# them carry them: position-independent executables, a stack protector,
# fortified libc calls and a read-only relocation table bound at start.
#
# Left out beside the sanitizers and the fuzz targets, which bring their own
# instrumentation; _FORTIFY_SOURCE only where the build optimises, since
# glibc needs the optimiser for it.
if(NOT BRISKOUT_HARDENING OR BRISKOUT_SANITIZE OR BRISKOUT_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_library(briskout_hardening INTERFACE)
target_compile_options(briskout_hardening INTERFACE -fstack-protector-strong)
# A _FORTIFY_SOURCE level given in CXXFLAGS (a distribution's own) is kept.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  target_compile_options(briskout_hardening INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endif()
target_link_options(briskout_hardening INTERFACE LINKER:-z,relro,-z,now)
link_libraries(briskout_hardening)
