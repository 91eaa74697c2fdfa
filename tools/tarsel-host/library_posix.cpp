/*
 * Loads the library with dlopen and resolves its two exports with dlsym. RTLD_NOW makes unresolved
 * symbols fail here rather than at the first call, and RTLD_LOCAL keeps the library's symbols out
 * of global lookup.
 */
#include "library.h"

#include <dlfcn.h>

namespace tarsel_host {

bool Library::Load(const std::string& path, std::string& error) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        // dlerror can return null, so a fallback text stands in.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    m_create =
        reinterpret_cast<ITarselService*(TARSEL_CALL*)()>(dlsym(m_handle, "CreateTarselService"));
    m_destroy = reinterpret_cast<void(TARSEL_CALL*)(ITarselService*)>(
        dlsym(m_handle, "DestroyTarselService"));
    // When either export is missing, the library stays loaded but Load reports false.
    if (m_create == nullptr || m_destroy == nullptr) {
        error = path + " does not export CreateTarselService and DestroyTarselService";
        return false;
    }
    return true;
}

}  // namespace tarsel_host
