// The processor features glibc's loader found (CPU_FEATURE_ACTIVE), for the
// run-time picks of the AVX2 and AVX-512 builds. glibc's header spells its
// results `_Bool`, which C++ has only as a GCC extension: clang is given the
// C++ name for the header's span.
#pragma once

#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
