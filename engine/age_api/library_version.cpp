// The version this library was built as (from the header generated with it),
// for a program to compare with the headers it was built against.
#include <tavrin/engine_version.h>

extern "C" int tavrin_version_major(void) {
    return TAVRIN_ENGINE_VERSION_MAJOR;
}

extern "C" int tavrin_version_minor(void) {
    return TAVRIN_ENGINE_VERSION_MINOR;
}

extern "C" const char* tavrin_version_string(void) {
    return TAVRIN_ENGINE_VERSION_STRING;
}
