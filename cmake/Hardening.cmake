# Hardening of optimised builds (Release, RelWithDebInfo, MinSizeRel: the
# packages are made from these), as Debian builds its packages: fortified libc
# calls, stack protector, position-independent executables and a read-only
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
  "$<${tavrin_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
  "$<${tavrin_optimised}:-fstack-protector-strong>")
add_link_options("$<${tavrin_optimised}:LINKER:-z,relro,-z,now>")
