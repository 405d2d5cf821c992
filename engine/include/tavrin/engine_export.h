/* TAVRIN_ENGINE_API marks what libtavrin-engine exports: exactly the C
 * functions the public headers declare. The library is built with hidden
 * visibility, so everything else in it stays internal and may change without
 * touching the ABI; the C++ APIs are inline code over these functions. */
#ifndef TAVRIN_ENGINE_EXPORT_H
#define TAVRIN_ENGINE_EXPORT_H

#define TAVRIN_ENGINE_API __attribute__((visibility("default")))

/* On every function that returns a status: the compiler warns where a
 * caller drops it, as libsodium marks its own. */
#define TAVRIN_WARN_UNUSED __attribute__((warn_unused_result))

#endif /* TAVRIN_ENGINE_EXPORT_H */
