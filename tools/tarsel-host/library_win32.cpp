/*
 * Loads the library with LoadLibraryW from the UTF-8 path converted to wide characters, and
 * resolves its create and destroy exports with GetProcAddress.
 */
#include <windows.h>

#include "library.h"
#include "win32_text.h"

namespace tarsel_host {

bool Library::Load(const std::string& path, std::string& error) {
    // As a host does: by full path, with LoadLibraryW.
    HMODULE module = ::LoadLibraryW(Wide(path).c_str());
    if (module == nullptr) {
        // GetLastError is read straight after the failed load, before another call can change it.
        // The error shows it as a number.
        error = "cannot load " + path + " (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    m_handle = module;
    // GetProcAddress returns a FARPROC, so the value goes through void* to reach the TARSEL_CALL
    // function pointer type.
    m_create = reinterpret_cast<ITarselService*(TARSEL_CALL*)()>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateTarselService")));
    m_destroy = reinterpret_cast<void(TARSEL_CALL*)(ITarselService*)>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DestroyTarselService")));
    if (m_create == nullptr || m_destroy == nullptr) {
        error = path + " does not export CreateTarselService and DestroyTarselService";
        return false;
    }
    return true;
}

}  // namespace tarsel_host
