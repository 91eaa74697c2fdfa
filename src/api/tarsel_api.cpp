// The library's two exports.
#include <exception>
#include <string>

#include "api/library_pin.h"
#include "api/service_handle.h"
#include "log/logger.h"
#include "log/texts.h"
#include "tarsel/tarsel.h"
#include "util/forced_unwind.h"

#if TARSEL_MSVC_VTABLE
ITarselService* tarsel::ServiceHandle::DeletingDestructor(unsigned int flags) {
    // As MSVC's own: flags & 1 frees the memory as well (scalar delete).
    if ((flags & 1u) != 0) {
        delete this;
    } else {
        this->~ServiceHandle();
    }
    return this;
}
#endif

extern "C" TARSEL_EXPORT ITarselService* TARSEL_CALL CreateTarselService() {
    using tarsel::Log;
    try {
        tarsel::PinLibrary();
        Log(tarsel::INFO, tarsel::texts::kCreateCalled);
        ITarselService* service = new tarsel::ServiceHandle(tarsel::DefaultServiceOptions());
        Log(tarsel::INFO, tarsel::texts::kCreated);
        return service;
    } catch (const std::exception& e) {
        Log(tarsel::ERROR, tarsel::texts::CreateFailed(e.what()));
    } catch (...) {
        tarsel::RethrowIfThreadEnding();
        // Nothing may unwind into the host's C caller.
        Log(tarsel::ERROR, tarsel::texts::kCreateFailedUnknown);
    }
    return nullptr;
}

extern "C" TARSEL_EXPORT void TARSEL_CALL DestroyTarselService(ITarselService* service) {
    tarsel::Log(tarsel::INFO, tarsel::texts::kDestroyCalled);
    if (service == nullptr) return;
    // Every ITarselService this library hands out is a ServiceHandle. The
    // state goes when nothing of ours runs on it any more (at once, or after
    // the callback that asked for it); neither step throws.
    auto* handle = static_cast<tarsel::ServiceHandle*>(service);
    handle->ReleaseForExport();
    delete handle;
}
