// The C API of tarsel_c.h, as P/Invoke sees it. "tarsel" resolves to
// tarsel.dll on Windows and libtarsel.so.1 on Linux (LibraryResolver).
using System;
using System.Runtime.InteropServices;

namespace Tarsel
{
    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeFrame
    {
        public int ClassId;
        public long Timestamp;
        public IntPtr Base64;
        public UIntPtr Base64Length;
    }

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeLogCallback(int level, IntPtr message, IntPtr user);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeFramesCallback(int classId, IntPtr frames, UIntPtr count, IntPtr user);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeScreenshotCallback(IntPtr base64, int width, int height, int code,
                                                    IntPtr message, IntPtr user);

    internal static class NativeMethods
    {
        internal const string Library = "tarsel";

        // An explicit static constructor runs before the first P/Invoke below.
        static NativeMethods()
        {
            LibraryResolver.Register();
        }

        // The C API version this assembly is written against.
        internal const uint ApiVersion = 1;

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern uint tarsel_api_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_free_text(IntPtr text);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern ServiceSafeHandle tarsel_service_create();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_destroy(IntPtr service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_wait_destroyed(int timeoutMilliseconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_init(ServiceSafeHandle service, ulong window);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_shutdown(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_capture_screen(ServiceSafeHandle service, int maxSize,
                                                                  NativeScreenshotCallback callback,
                                                                  IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_start_scene_monitor(ServiceSafeHandle service,
                                                                      byte[] modelPathUtf8, int interval,
                                                                      int historySize, int forwardWindows,
                                                                      int backwardWindows);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_stop_scene_monitor(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_is_scene_monitor_running(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_user_start_speaking(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_user_stop_speaking(ServiceSafeHandle service, byte[] textUtf8);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr tarsel_service_get_pending_frames(ServiceSafeHandle service,
                                                                        out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_set_frame_callback(ServiceSafeHandle service,
                                                                      NativeFramesCallback callback, IntPtr user);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_reset_boss_state(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_get_boss_state(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_set_capture_interval(ServiceSafeHandle service, int seconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_set_forward_windows(ServiceSafeHandle service, int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_set_backward_windows(ServiceSafeHandle service, int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_get_current_class_id(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern ulong tarsel_service_get_frame_count(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_is_window_valid(ServiceSafeHandle service);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tarsel_service_is_window_foreground(ServiceSafeHandle service);

        // The log callback is the process's: set with a null service.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tarsel_service_set_log_callback(IntPtr service, NativeLogCallback callback,
                                                                    IntPtr user);
    }

    // The service pointer. Released by tarsel_service_destroy, which the
    // library defers when asked for from inside one of its own callbacks; a
    // call in flight holds a reference, so disposal never frees under it.
    // The release, by Dispose or by the finaliser of a service never
    // disposed, also takes the service out of the binding's registry.
    internal sealed class ServiceSafeHandle : SafeHandle
    {
        private ServiceSafeHandle() : base(IntPtr.Zero, true) { }

        // The number the service is registered under; 0 before it is.
        internal long ServiceId;

        public override bool IsInvalid => handle == IntPtr.Zero;

        protected override bool ReleaseHandle()
        {
            TarselService.Forget(ServiceId);
            NativeMethods.tarsel_service_destroy(handle);
            return true;
        }
    }
}
