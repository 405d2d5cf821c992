// TAVRIN_ENGINE_API marks what libtavrin-engine exports: exactly the names the
// public headers declare. The library is built with hidden visibility, so
// everything else in it stays internal and may change without touching the ABI.
#pragma once

#define TAVRIN_ENGINE_API __attribute__((visibility("default")))
