// Operations in progress on a service, on every thread. A host callback
// reached from an operation, from the worker or from the fetch may destroy the
// service while a host thread is inside another of its operations; the
// destruction then waits for the last operation to end, so no operation ever
// runs on a freed object.
#include "service/tarsel_service.h"

namespace tarsel {

TarselService::OperationScope::OperationScope(TarselService& service) : m_service(service) {
    MutexLock lock(service.m_operationsMutex);
    ++service.m_operations;
}

TarselService::OperationScope::~OperationScope() {
    Destroyer destroy;
    {
        MutexLock lock(m_service.m_operationsMutex);
        if (--m_service.m_operations > 0 || m_service.m_pendingDestroy == nullptr) return;
        destroy = m_service.m_pendingDestroy;
        m_service.m_pendingDestroy = nullptr;
    }
    destroy(&m_service);
}

bool TarselService::PrepareDestroy(Destroyer destroy) {
    // The pass or operation that asked still unwinds, but calls no frame
    // callback again.
    m_history.StopDeliveries();
    if (m_worker.IsWorkerThread()) {
        m_workerDestroy = destroy;
        StopSceneMonitor();
        return false;
    }
    MutexLock lock(m_operationsMutex);
    if (m_operations > 0) {
        m_pendingDestroy = destroy;
        return false;
    }
    return true;
}

}  // namespace tarsel
