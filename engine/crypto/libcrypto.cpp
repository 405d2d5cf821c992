#include "crypto/libcrypto.h"

#include <dlfcn.h>

#include <cstdlib>

namespace tavrin::crypto {
namespace {

// OpenSSL 3's library and the symbol version its functions carry, as a link
// against it binds them.
constexpr const char* kLibrary = "libcrypto.so.3";
constexpr const char* kVersion = "OPENSSL_3.0.0";

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    void* symbol = dlvsym(library, name, kVersion);
    function = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
}

const LibcryptoFunctions* Open() {
    // Its own scope (RTLD_LOCAL): its symbols neither come before nor
    // replace a program's own.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static LibcryptoFunctions functions;
    bool complete = true;
#define TAVRIN_LIBCRYPTO_BIND(name) complete = Bind(library, #name, functions.name) && complete;
    TAVRIN_LIBCRYPTO_FUNCTIONS(TAVRIN_LIBCRYPTO_BIND)
#undef TAVRIN_LIBCRYPTO_BIND
    if (complete) return &functions;
    dlclose(library);
    return nullptr;
}

}  // namespace

const LibcryptoFunctions* Libcrypto() {
    static const LibcryptoFunctions* const functions = Open();
    return functions;
}

const LibcryptoFunctions& LoadedLibcrypto() {
    const LibcryptoFunctions* functions = Libcrypto();
    if (functions == nullptr) std::abort();  // nothing was made without them
    return *functions;
}

}  // namespace tavrin::crypto
