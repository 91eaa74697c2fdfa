// The object the host holds. It owns nothing but its service's state, and
// every way the host may end it (DestroyTarselService, delete through the
// interface, MSVC's deleting destructor) hands that state to the same
// deferred destruction: the state is freed at once when nothing of ours runs
// on it, or by the operation or worker pass that called the host once it has
// unwound. Every operation stops exceptions here, at the boundary.
#ifndef TARSEL_API_SERVICE_HANDLE_H
#define TARSEL_API_SERVICE_HANDLE_H

#include <memory>
#include <string>

#include "service/tarsel_service.h"
#include "tarsel/tarsel.h"

namespace tarsel {

class ServiceHandle final : public ITarselService {
public:
    // The export's handle is built with DefaultServiceOptions().
    explicit ServiceHandle(ServiceOptions options);
#if TARSEL_MSVC_VTABLE
    ~ServiceHandle();
    ITarselService* DeletingDestructor(unsigned int flags) override;
#else
    ~ServiceHandle() override;
#endif

    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    // DestroyTarselService's half: hands the state over with a destroyer that
    // writes the export's closing line once the state is gone. The handle is
    // then empty and deleted by the export.
    void ReleaseForExport();

    bool Init(HWND hWnd) override;
    void Shutdown() override;
    void CaptureScreenAsync(int maxSize, ScreenshotCallback callback, void* userData) override;
    bool StartSceneMonitor(const char* modelPath, int interval, int historySize, int forwardWindows,
                           int backwardWindows) override;
    void StopSceneMonitor() override;
    bool IsSceneMonitorRunning() override;
    void OnUserStartSpeaking() override;
    void OnUserStopSpeaking(const char* text) override;
    const char* GetPendingFrames() override;
    void SetFrameCallback(FrameBatchCallback callback, void* userData) override;
    void ResetBossState() override;
    void SetCaptureInterval(int seconds) override;
    void SetForwardWindows(int count) override;
    void SetBackwardWindows(int count) override;
    int GetCurrentClassId() override;
    int GetBossState() override;
    size_t GetFrameCount() override;
    bool IsWindowValid() override;
    bool IsWindowForeground() override;
    void SetLogCallback(LogCallback callback, void* userData) override;

    // The C API's forms of two operations.
    void SetFrameArrayCallback(tarsel_frames_callback callback, void* userData);
    // The caller's own text; the empty JSON array on failure.
    std::string PendingFramesText();

private:
    void Release(TarselService::Destroyer destroy);

    // Never reset while the state lives: only Release takes it out.
    std::unique_ptr<TarselService> m_state;
};

}  // namespace tarsel

#endif  // TARSEL_API_SERVICE_HANDLE_H
