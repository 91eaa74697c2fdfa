// The system's fixed texts: every log line of the library (whole, or composed
// from its values) and the screenshot's error texts. The code writes them from
// here and the tests expect them from here; texts_test pins each one byte for
// byte, so a change to a text is a change to that table too.
#ifndef TARSEL_LOG_TEXTS_H
#define TARSEL_LOG_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace tarsel {
namespace texts {

// The exports.
inline constexpr char kCreateCalled[] = "[tarsel_api] CreateTarselService called";
inline constexpr char kCreated[] = "[tarsel_api] TarselService instance created successfully";
inline constexpr char kCreateFailedUnknown[] =
    "[tarsel_api] Failed to create TarselService: unknown exception";
inline std::string CreateFailed(const std::string& reason) {
    return "[tarsel_api] Failed to create TarselService: " + reason;
}
inline constexpr char kDestroyCalled[] = "[tarsel_api] DestroyTarselService called";
inline constexpr char kDestroyed[] = "[tarsel_api] TarselService instance destroyed";
// An exception stopped at the boundary of an operation.
inline std::string OperationException(const std::string& operation, const std::string& reason) {
    return "[TarselService] " + operation + " 异常: " + reason;
}

// Binding and shutting down.
inline constexpr char kAlreadyInitialized[] = "[TarselService] 已经初始化过";
inline constexpr char kNullWindow[] = "[TarselService] Init: 传入的窗口句柄为空";
inline std::string InitWindow(const std::string& handle) {
    return "[TarselService] Init: hWnd=" + handle;
}
inline std::string Initialized(const std::string& handle) {
    return "[TarselService] 基础初始化成功，已绑定窗口句柄: " + handle;
}
inline constexpr char kShutDown[] = "[TarselService] 已关闭";
inline constexpr char kDestroyExceptionUnknown[] = "[TarselService] 销毁异常: unknown exception";
inline std::string DestroyException(const std::string& reason) {
    return "[TarselService] 销毁异常: " + reason;
}

// Starting and stopping the monitor.
inline constexpr char kNotInitialized[] = "[TarselService] 未初始化，请先调用 Init()";
inline constexpr char kAlreadyRunning[] = "[TarselService] 场景监测已经在运行中";
inline constexpr char kStartOnWorker[] = "[TarselService] 不能在监测线程内启动场景监测";
inline std::string InvalidHistorySize(int historySize) {
    return "[TarselService] 历史帧数量无效: " + std::to_string(historySize);
}
inline std::string ModelLoadFailed(const std::string& reason) {
    return "[TarselService] 模型加载失败: " + reason;
}
inline std::string ModelLoaded(const std::string& path) {
    return "[TarselService] ONNX模型加载成功: " + path;
}
inline std::string MonitorStarted(int32_t interval) {
    return "[TarselService] 场景监测已启动，间隔: " + std::to_string(interval) + " 秒";
}
inline constexpr char kStopOnWorker[] = "[TarselService] 在监测线程内请求停止，本轮结束后停止";
inline constexpr char kMonitorStopped[] = "[TarselService] 场景监测已停止";

// The pass.
inline constexpr char kNotForegroundSkip[] = "[TarselService] 目标窗口非前台，跳过本次截图";
inline constexpr char kCaptureFailed[] = "[TarselService] 截图失败";
inline constexpr char kLostForegroundDrop[] = "[TarselService] 截图完成但目标窗口非前台，丢弃本帧";
inline std::string Classified(int classId, float confidence) {
    std::ostringstream text;
    text << "[TarselService] 场景分类: " << classId << ", 置信度: " << confidence;
    return text.str();
}
inline constexpr char kPassExceptionUnknown[] = "[TarselService] 处理异常: unknown exception";
inline std::string PassException(const std::string& reason) {
    return "[TarselService] 处理异常: " + reason;
}

// The boss scene.
inline constexpr char kBanner[] = "[TarselService] ========================================";
inline std::string SceneSwitch(int32_t from, uint32_t to) {
    return "[TarselService] 检测到场景切换：" + std::to_string(from) + " -> " + std::to_string(to) +
           " (Boss场景)";
}
inline constexpr char kBossIgnored[] = "[TarselService] 检测到Boss场景，但当前状态不是IDLE，忽略";
inline std::string ForwardBatch(size_t count) {
    return "[TarselService] 准备发送 " + std::to_string(count) + " 张图片 (forward)";
}
inline std::string BackwardFrame(int32_t remaining) {
    return "[TarselService] 发送 backward 帧，剩余: " + std::to_string(remaining);
}
inline constexpr char kAllSent[] = "[TarselService] 所有帧发送完成，等待模型响应";
inline constexpr char kBossReset[] = "[TarselService] Boss场景状态重置为 IDLE";

// Speech.
inline std::string SpeechStarted(int32_t framesKept) {
    return "[TarselService] 用户开始说话，forward帧索引: " + std::to_string(framesKept);
}
inline std::string SpeechStopped(int32_t backwardWindows) {
    return "[TarselService] 用户结束说话，将收集 " + std::to_string(backwardWindows) +
           " 帧后续图片";
}
inline std::string RingCopied(size_t records) {
    return "[TarselService] 复制图片队列，共 " + std::to_string(records) + " 张";
}
inline constexpr char kSpeechFramesDone[] = "[TarselService] 语音帧收集完成";
inline std::string PendingReturned(size_t count) {
    return "[TarselService] 返回待发送帧: " + std::to_string(count) + " 张";
}

// The configuration.
inline constexpr char kFetching[] = "[TarselService] 正在从后台获取配置...";
inline std::string ConfigServer(int mode, const std::string& url) {
    return "[TarselService] server_mode=" + std::to_string(mode) + ", configUrl=" + url;
}
inline constexpr char kConfigFailed[] = "[TarselService] 配置获取失败，使用默认配置";
inline std::string ConfigInterval(int32_t interval) {
    return "[TarselService] 更新配置 interval=" + std::to_string(interval);
}
// The value as the log may show it (see EscapeForLog).
inline std::string ConfigResolution(const std::string& shownValue) {
    return "[TarselService] 更新配置 resolution=" + shownValue;
}
inline std::string ConfigForward(int32_t count) {
    return "[TarselService] 更新配置 forward_windows=" + std::to_string(count);
}
inline std::string ConfigBackward(int32_t count) {
    return "[TarselService] 更新配置 backward_windows=" + std::to_string(count);
}
inline constexpr char kConfigDone[] = "[TarselService] 远程配置获取成功";

// The screenshot: log lines, then the texts the host's callback receives.
inline constexpr char kShotCallbackNull[] = "[TarselService] CaptureScreenAsync: callback is null";
inline constexpr char kShotNotInitialized[] = "[TarselService] CaptureScreenAsync: not initialized";
inline constexpr char kShotWindowInvalid[] = "[TarselService] CaptureScreenAsync: window invalid";
inline constexpr char kShotNotForeground[] =
    "[TarselService] CaptureScreenAsync: window not foreground, skip";
inline std::string ShotStarted(int maxSize) {
    return "[TarselService] CaptureScreenAsync: started, maxSize=" + std::to_string(maxSize);
}
inline std::string ShotCaptureException(const std::string& reason) {
    return "[TarselService] CaptureScreenAsync: CaptureWindow exception=" + reason;
}
inline constexpr char kShotCaptureUnknown[] =
    "[TarselService] CaptureScreenAsync: CaptureWindow unknown exception";
inline constexpr char kShotEmptyFrame[] = "[TarselService] CaptureScreenAsync: empty frame";
inline constexpr char kShotLostForeground[] =
    "[TarselService] CaptureScreenAsync: window lost foreground after capture, discard";
inline std::string ShotResizeException(const std::string& reason) {
    return "[TarselService] CaptureScreenAsync: compress exception=" + reason;
}
inline std::string ShotResized(int32_t width, int32_t height) {
    return "[TarselService] CaptureScreenAsync: compressed to " + std::to_string(width) + "x" +
           std::to_string(height);
}
inline std::string ShotEncodeException(const std::string& reason) {
    return "[TarselService] CaptureScreenAsync: base64 exception=" + reason;
}
inline constexpr char kShotEncodeFailed[] =
    "[TarselService] CaptureScreenAsync: JPEG encoding failed";
inline std::string ShotEncoded(size_t length) {
    return "[TarselService] CaptureScreenAsync: base64 len=" + std::to_string(length);
}
inline constexpr char kShotCallbackException[] =
    "[TarselService] CaptureScreenAsync: callback exception";
inline std::string ShotSent(size_t length) {
    return "[TarselService] CaptureScreenAsync: screenshot sent, base64_len=" +
           std::to_string(length);
}
inline constexpr char kShotErrorNotInitialized[] = "Service not initialized";
inline constexpr char kShotErrorWindowInvalid[] = "Window not valid";
inline constexpr char kShotErrorNotForeground[] = "Window not foreground";
inline constexpr char kShotErrorCaptureUnknown[] = "Unknown exception in CaptureWindow";
inline constexpr char kShotErrorEmptyFrame[] = "Capture failed: empty frame";
inline constexpr char kShotErrorLostForeground[] = "Window lost foreground";
inline constexpr char kShotErrorEncodeFailed[] = "JPEG encoding failed";

// The capturer, and GDI's steps in the Windows backend.
inline std::string BoundWindow(const std::string& handle, bool isWindow) {
    return "[ScreenCapturer] SetWindowHandle: hWnd=" + handle +
           ", IsWindow=" + (isWindow ? "1" : "0");
}
inline std::string CaptureEnter(const std::string& handle) {
    return "[ScreenCapturer] CaptureWindow: enter, m_hWnd=" + handle;
}
inline constexpr char kCaptureInvalidHandle[] =
    "[ScreenCapturer] CaptureWindow: invalid window handle";
inline std::string CaptureDpiAwareness(bool active) {
    return std::string("[ScreenCapturer] CaptureWindow: thread DPI awareness active=") +
           (active ? "1" : "0");
}
inline std::string CaptureClientRectFailed(unsigned long error) {
    return "[ScreenCapturer] CaptureWindow: GetClientRect failed, err=" + std::to_string(error);
}
inline std::string CaptureSize(int32_t width, int32_t height) {
    return "[ScreenCapturer] CaptureWindow: size=" + std::to_string(width) + "x" +
           std::to_string(height);
}
inline constexpr char kCaptureInvalidDimensions[] =
    "[ScreenCapturer] CaptureWindow: invalid dimensions";
inline constexpr char kCaptureNoScreen[] = "[ScreenCapturer] CaptureWindow: GetDC failed";  // Win32
inline std::string CaptureCopyResult(int result) {
    return "[ScreenCapturer] CaptureWindow: BitBlt result=" + std::to_string(result);
}
inline constexpr char kCaptureCopyFailed[] = "[ScreenCapturer] CaptureWindow: screen copy failed";
inline std::string CaptureReadBackResult(int rows) {
    return "[ScreenCapturer] CaptureWindow: GetDIBits result=" + std::to_string(rows);
}
inline std::string CaptureReadBackIncomplete(int rows) {
    return "[ScreenCapturer] CaptureWindow: read-back incomplete, rows=" + std::to_string(rows);
}
inline std::string CaptureDone(int32_t width, int32_t height) {
    return "[ScreenCapturer] CaptureWindow: done, " + std::to_string(width) + "x" +
           std::to_string(height);
}
inline constexpr char kMethodWindowPixmap[] =
    "[ScreenCapturer] Capture method: the window's own pixmap (composited display)";
inline constexpr char kMethodRootCopy[] =
    "[ScreenCapturer] Capture method: the screen copy from the root window";
inline std::string CaptureUnavailable(const std::string& reason) {
    return "[ScreenCapturer] Capture unavailable: " + reason;
}
// Why a display cannot give a window's pixels.
inline constexpr char kWaylandWithoutX[] =
    "a Wayland session without an X display; games that run through Xwayland can be captured "
    "once it runs, native Wayland windows cannot";
inline constexpr char kXwaylandPixmapUnnamed[] =
    "Xwayland's root window has no pixels and the window's pixmap could not be named";
inline constexpr char kXwaylandNoComposite[] =
    "Xwayland's root window has no pixels and the server has no Composite extension";
inline std::string UnreadableDepth(int depth) {
    return "pixels of depth " + std::to_string(depth) +
           " are in a format this library does not read";
}
// The X11 copy's own steps, and why one failed.
inline std::string X11Copied(int32_t width, int32_t height, const char* from, const char* by) {
    return "[ScreenCapturer] CaptureWindow: copied " + std::to_string(width) + "x" +
           std::to_string(height) + " from " + from + " by " + by;
}
inline constexpr char kX11SessionLost[] =
    "[ScreenCapturer] CaptureWindow: the connection the window was bound on is gone";
inline constexpr char kX11WindowGone[] = "the window is gone";
inline constexpr char kX11FrameNotFound[] = "the window's top-level frame could not be found";
inline constexpr char kX11PixmapUnreadable[] = "the window's pixmap could not be copied";
inline constexpr char kX11RootUnreadable[] = "the root window could not be copied";
inline constexpr char kShmRefused[] = "[ScreenCapturer] MIT-SHM attach refused, using GetImage";

}  // namespace texts
}  // namespace tarsel

#endif  // TARSEL_LOG_TEXTS_H
