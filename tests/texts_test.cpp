// The system's texts, byte for byte: the one place the tests spell them out.
// Everything else, code and tests alike, takes them from log/texts.h.
#include <gtest/gtest.h>

#include <string>

#include "log/texts.h"

namespace {

namespace t = tarsel::texts;

TEST(Texts, EveryTextAsTheSystemWritesIt) {
    struct Case {
        std::string actual;
        const char* expected;
        // clang-format off
    } cases[] = {
        {t::kCreateCalled, "[tarsel_api] CreateTarselService called"},
        {t::kCreated, "[tarsel_api] TarselService instance created successfully"},
        {t::CreateFailed("bad_alloc"), "[tarsel_api] Failed to create TarselService: bad_alloc"},
        {t::kCreateFailedUnknown, "[tarsel_api] Failed to create TarselService: unknown exception"},
        {t::kDestroyCalled, "[tarsel_api] DestroyTarselService called"},
        {t::kDestroyed, "[tarsel_api] TarselService instance destroyed"},
        {t::OperationException("Init", "boom"), "[TarselService] Init 异常: boom"},
        {t::kAlreadyInitialized, "[TarselService] 已经初始化过"},
        {t::kNullWindow, "[TarselService] Init: 传入的窗口句柄为空"},
        {t::InitWindow("0000000000400001"), "[TarselService] Init: hWnd=0000000000400001"},
        {t::Initialized("0000000000400001"),
         "[TarselService] 基础初始化成功，已绑定窗口句柄: 0000000000400001"},
        {t::kShutDown, "[TarselService] 已关闭"},
        {t::DestroyException("x"), "[TarselService] 销毁异常: x"},
        {t::kDestroyExceptionUnknown, "[TarselService] 销毁异常: unknown exception"},
        {t::kNotInitialized, "[TarselService] 未初始化，请先调用 Init()"},
        {t::kAlreadyRunning, "[TarselService] 场景监测已经在运行中"},
        {t::kStartOnWorker, "[TarselService] 不能在监测线程内启动场景监测"},
        {t::InvalidHistorySize(-3), "[TarselService] 历史帧数量无效: -3"},
        {t::ModelLoadFailed("no file"), "[TarselService] 模型加载失败: no file"},
        {t::ModelLoaded("/m.onnx"), "[TarselService] ONNX模型加载成功: /m.onnx"},
        {t::MonitorStarted(5), "[TarselService] 场景监测已启动，间隔: 5 秒"},
        {t::kStopOnWorker, "[TarselService] 在监测线程内请求停止，本轮结束后停止"},
        {t::kMonitorStopped, "[TarselService] 场景监测已停止"},
        {t::kNotForegroundSkip, "[TarselService] 目标窗口非前台，跳过本次截图"},
        {t::kCaptureFailed, "[TarselService] 截图失败"},
        {t::kLostForegroundDrop, "[TarselService] 截图完成但目标窗口非前台，丢弃本帧"},
        {t::Classified(1, 0.875f), "[TarselService] 场景分类: 1, 置信度: 0.875"},
        {t::Classified(0, 12.3456789f), "[TarselService] 场景分类: 0, 置信度: 12.3457"},
        {t::PassException("what"), "[TarselService] 处理异常: what"},
        {t::kPassExceptionUnknown, "[TarselService] 处理异常: unknown exception"},
        {t::kBanner, "[TarselService] ========================================"},
        {t::SceneSwitch(-1, 1), "[TarselService] 检测到场景切换：-1 -> 1 (Boss场景)"},
        {t::kBossIgnored, "[TarselService] 检测到Boss场景，但当前状态不是IDLE，忽略"},
        {t::ForwardBatch(5), "[TarselService] 准备发送 5 张图片 (forward)"},
        {t::BackwardFrame(0), "[TarselService] 发送 backward 帧，剩余: 0"},
        {t::kAllSent, "[TarselService] 所有帧发送完成，等待模型响应"},
        {t::kBossReset, "[TarselService] Boss场景状态重置为 IDLE"},
        {t::SpeechStarted(15), "[TarselService] 用户开始说话，forward帧索引: 15"},
        {t::SpeechStopped(-1), "[TarselService] 用户结束说话，将收集 -1 帧后续图片"},
        {t::RingCopied(15), "[TarselService] 复制图片队列，共 15 张"},
        {t::kSpeechFramesDone, "[TarselService] 语音帧收集完成"},
        {t::PendingReturned(0), "[TarselService] 返回待发送帧: 0 张"},
        {t::kFetching, "[TarselService] 正在从后台获取配置..."},
        {t::ConfigServer(2, "https://h/c"), "[TarselService] server_mode=2, configUrl=https://h/c"},
        {t::kConfigFailed, "[TarselService] 配置获取失败，使用默认配置"},
        {t::ConfigInterval(7), "[TarselService] 更新配置 interval=7"},
        {t::ConfigResolution("720p"), "[TarselService] 更新配置 resolution=720p"},
        {t::ConfigForward(3), "[TarselService] 更新配置 forward_windows=3"},
        {t::ConfigBackward(4), "[TarselService] 更新配置 backward_windows=4"},
        {t::kConfigDone, "[TarselService] 远程配置获取成功"},
        {t::kShotCallbackNull, "[TarselService] CaptureScreenAsync: callback is null"},
        {t::kShotNotInitialized, "[TarselService] CaptureScreenAsync: not initialized"},
        {t::kShotWindowInvalid, "[TarselService] CaptureScreenAsync: window invalid"},
        {t::kShotNotForeground, "[TarselService] CaptureScreenAsync: window not foreground, skip"},
        {t::ShotStarted(1920), "[TarselService] CaptureScreenAsync: started, maxSize=1920"},
        {t::ShotCaptureException("e"), "[TarselService] CaptureScreenAsync: CaptureWindow exception=e"},
        {t::kShotCaptureUnknown, "[TarselService] CaptureScreenAsync: CaptureWindow unknown exception"},
        {t::kShotEmptyFrame, "[TarselService] CaptureScreenAsync: empty frame"},
        {t::kShotLostForeground,
         "[TarselService] CaptureScreenAsync: window lost foreground after capture, discard"},
        {t::ShotResizeException("e"), "[TarselService] CaptureScreenAsync: compress exception=e"},
        {t::ShotResized(1920, 1080), "[TarselService] CaptureScreenAsync: compressed to 1920x1080"},
        {t::ShotEncodeException("e"), "[TarselService] CaptureScreenAsync: base64 exception=e"},
        {t::kShotEncodeFailed, "[TarselService] CaptureScreenAsync: JPEG encoding failed"},
        {t::ShotEncoded(12), "[TarselService] CaptureScreenAsync: base64 len=12"},
        {t::kShotCallbackException, "[TarselService] CaptureScreenAsync: callback exception"},
        {t::ShotSent(12), "[TarselService] CaptureScreenAsync: screenshot sent, base64_len=12"},
        {t::kShotErrorNotInitialized, "Service not initialized"},
        {t::kShotErrorWindowInvalid, "Window not valid"},
        {t::kShotErrorNotForeground, "Window not foreground"},
        {t::kShotErrorCaptureUnknown, "Unknown exception in CaptureWindow"},
        {t::kShotErrorEmptyFrame, "Capture failed: empty frame"},
        {t::kShotErrorLostForeground, "Window lost foreground"},
        {t::kShotErrorEncodeFailed, "JPEG encoding failed"},
        {t::BoundWindow("0000000000400001", true),
         "[ScreenCapturer] SetWindowHandle: hWnd=0000000000400001, IsWindow=1"},
        {t::BoundWindow("0000000000400001", false),
         "[ScreenCapturer] SetWindowHandle: hWnd=0000000000400001, IsWindow=0"},
        {t::CaptureEnter("0000000000400001"),
         "[ScreenCapturer] CaptureWindow: enter, m_hWnd=0000000000400001"},
        {t::kCaptureInvalidHandle, "[ScreenCapturer] CaptureWindow: invalid window handle"},
        {t::CaptureDpiAwareness(true), "[ScreenCapturer] CaptureWindow: thread DPI awareness active=1"},
        {t::CaptureClientRectFailed(1400), "[ScreenCapturer] CaptureWindow: GetClientRect failed, err=1400"},
        {t::CaptureSize(320, 200), "[ScreenCapturer] CaptureWindow: size=320x200"},
        {t::kCaptureInvalidDimensions, "[ScreenCapturer] CaptureWindow: invalid dimensions"},
        {t::kCaptureNoScreen, "[ScreenCapturer] CaptureWindow: GetDC failed"},
        {t::CaptureCopyResult(1), "[ScreenCapturer] CaptureWindow: BitBlt result=1"},
        {t::kCaptureCopyFailed, "[ScreenCapturer] CaptureWindow: screen copy failed"},
        {t::CaptureReadBackResult(200), "[ScreenCapturer] CaptureWindow: GetDIBits result=200"},
        {t::CaptureReadBackIncomplete(199), "[ScreenCapturer] CaptureWindow: read-back incomplete, rows=199"},
        {t::CaptureDone(320, 200), "[ScreenCapturer] CaptureWindow: done, 320x200"},
        {t::kMethodWindowPixmap,
         "[ScreenCapturer] Capture method: the window's own pixmap (composited display)"},
        {t::kMethodRootCopy, "[ScreenCapturer] Capture method: the screen copy from the root window"},
        {t::CaptureUnavailable(t::kWaylandWithoutX),
         "[ScreenCapturer] Capture unavailable: a Wayland session without an X display; games "
         "that run through Xwayland can be captured once it runs, native Wayland windows cannot"},
        {t::kXwaylandPixmapUnnamed,
         "Xwayland's root window has no pixels and the window's pixmap could not be named"},
        {t::kXwaylandNoComposite,
         "Xwayland's root window has no pixels and the server has no Composite extension"},
        {t::UnreadableDepth(8), "pixels of depth 8 are in a format this library does not read"},
        {t::kShmRefused, "[ScreenCapturer] MIT-SHM attach refused, using GetImage"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
