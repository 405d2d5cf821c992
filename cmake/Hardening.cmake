# Hardening of optimised builds (Release, RelWithDebInfo, MinSizeRel), as
# Debian builds its packages (debian/rules sets these through dpkg-buildflags
# instead): fortified libc calls (level 3: sizes known only at run time are
# checked too), stack protector, position-independent executables and a read-only
# GOT resolved at start-up. Sanitizer and fuzzing builds go without: their
# runtimes replace the same libc calls.
option(TAVRIN_HARDEN "Harden optimised builds (fortify, stack protector, PIE, RELRO, BIND_NOW)" ON)
if(NOT TAVRIN_HARDEN OR TAVRIN_SANITIZE OR TAVRIN_TSAN OR TAVRIN_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(tavrin_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${tavrin_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
  "$<${tavrin_optimised}:-fstack-protector-strong>")
add_link_options("$<${tavrin_optimised}:LINKER:-z,relro,-z,now>")
