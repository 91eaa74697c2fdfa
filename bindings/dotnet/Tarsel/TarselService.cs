// tarsel for .NET: scene monitoring of a game window.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Tarsel
{
    /// <summary>A failed operation: Code is the library's (negative).</summary>
    public sealed class TarselException : Exception
    {
        public TarselException(int code, string message) : base(message) { Code = code; }

        public int Code { get; }
    }

    /// <summary>The levels of LogEventArgs.Level.</summary>
    public static class LogLevel
    {
        /// <summary>Each capture's steps, each pass's class and score: only when the environment had
        /// TARSEL_LOG_LEVEL=debug as the library wrote its first line.</summary>
        public const int Debug = 0;
        public const int Info = 1;
        public const int Warn = 2;
        public const int Error = 3;
    }

    /// <summary>The boss sending state.</summary>
    public enum BossState
    {
        Idle = 0,
        Sending = 1,
        WaitingResponse = 2,
    }

    /// <summary>One kept frame, copied out of the library.</summary>
    public sealed class Frame
    {
        internal Frame(int classId, long timestampMilliseconds, string base64)
        {
            ClassId = classId;
            TimestampMilliseconds = timestampMilliseconds;
            Base64 = base64;
            Jpeg = Convert.FromBase64String(base64);
        }

        public int ClassId { get; }
        /// <summary>Milliseconds since 1970-01-01 UTC.</summary>
        public long TimestampMilliseconds { get; }
        public DateTimeOffset Timestamp => DateTimeOffset.FromUnixTimeMilliseconds(TimestampMilliseconds);
        public string Base64 { get; }
        public byte[] Jpeg { get; }
    }

    public sealed class FramesEventArgs : EventArgs
    {
        internal FramesEventArgs(int classId, IReadOnlyList<Frame> frames)
        {
            ClassId = classId;
            Frames = frames;
        }

        /// <summary>The class of the frame that caused the batch.</summary>
        public int ClassId { get; }
        /// <summary>Oldest first.</summary>
        public IReadOnlyList<Frame> Frames { get; }
    }

    public sealed class LogEventArgs : EventArgs
    {
        internal LogEventArgs(int level, string message)
        {
            Level = level;
            Message = message;
        }

        /// <summary>A LogLevel: 1 Info, 2 Warn, 3 Error; 0 Debug only with TARSEL_LOG_LEVEL=debug.</summary>
        public int Level { get; }
        public string Message { get; }
    }

    /// <summary>
    /// One monitoring service bound to a game window (an HWND on Windows, an
    /// X window id on Linux). Start, Stop, Screenshot and Dispose are called
    /// from one thread at a time; everything else from any thread, handlers
    /// included. Events are raised on the library's threads. Dispose may come
    /// from any thread, a handler included: the service is freed once the
    /// calls in progress (the one that raised the event among them) have
    /// finished. A running service is kept until Stop, Shutdown or Dispose.
    /// An exception thrown by a handler is reported on LogLine and never
    /// reaches the library.
    /// </summary>
    public sealed class TarselService : IDisposable
    {
        // The library holds these three functions for the life of the process:
        // static fields, each made once, so it can never call a collected
        // delegate (a delegate made at each read would be held by nothing).
        // The user data it passes back is a number naming the service, looked
        // up at each call.
        internal static readonly NativeFramesCallback FramesTrampoline = OnNativeFrames;
        internal static readonly NativeLogCallback LogTrampoline = OnNativeLog;
        internal static readonly NativeScreenshotCallback ShotTrampoline = OnNativeShot;
        // The services the library may still call back, by number. An entry
        // goes when its handle is released, by Dispose or by the collection of
        // a service never disposed.
        private static readonly ConcurrentDictionary<long, WeakReference<TarselService>> Services =
            new ConcurrentDictionary<long, WeakReference<TarselService>>();
        // Running services, held strongly: their handlers may be all the host
        // keeps of them. An entry goes at Stop, Shutdown and Dispose.
        private static readonly ConcurrentDictionary<long, TarselService> Running =
            new ConcurrentDictionary<long, TarselService>();
        private static readonly ConcurrentDictionary<long, Shot> Shots = new ConcurrentDictionary<long, Shot>();
        private static readonly object LogLock = new object();
        private static EventHandler<LogEventArgs> logLine;
        private static bool logInstalled;
        private static long nextId;

        private readonly ServiceSafeHandle handle;
        private readonly long id;
        // Set by Dispose. The handle alone cannot refuse later calls: a
        // disposed SafeHandle stays open, taking new references, for as long
        // as a call holds one, so threads calling in turn would keep it open
        // for ever.
        private int disposed;
        private int captureInterval, forwardWindows, backwardWindows;

        // How long the exit waits for destructions still finishing on the
        // library's threads (one asked for inside a handler, say).
        private const int ExitWaitMilliseconds = 10000;

        static TarselService()
        {
            AppDomain.CurrentDomain.ProcessExit += (sender, args) => EndAtExit();
        }

        // Services still open at exit end while the runtime still runs their
        // threads' handlers; so do destructions the library still finishes,
        // whose last lines enter LogLine. The log callback goes last, and with
        // it every way back into the runtime as it shuts down.
        private static void EndAtExit()
        {
            foreach (WeakReference<TarselService> reference in Services.Values)
            {
                if (reference.TryGetTarget(out TarselService service)) service.Dispose();
            }
            lock (LogLock)
            {
                // A library that never loaded has nothing to wait for (and a
                // call would throw DllNotFoundException out of the exit).
                if (Interlocked.Read(ref nextId) == 0 && !logInstalled) return;
            }
            NativeMethods.tarsel_service_wait_destroyed(ExitWaitMilliseconds);
            lock (LogLock)
            {
                // Stays "installed": nothing sets it again during the exit.
                if (logInstalled) NativeMethods.tarsel_service_set_log_callback(IntPtr.Zero, null, IntPtr.Zero);
                logInstalled = true;
            }
        }

        public TarselService()
        {
            uint version = NativeMethods.tarsel_api_version();
            if (version != NativeMethods.ApiVersion)
            {
                throw new TarselException(-1, "the tarsel library has C API version " + version +
                                              "; this assembly knows version " + NativeMethods.ApiVersion);
            }
            InstallLogCallback();
            handle = NativeMethods.tarsel_service_create();
            if (handle.IsInvalid) throw new TarselException(-1, "the service could not be made");
            id = Interlocked.Increment(ref nextId);
            Services[id] = new WeakReference<TarselService>(this);
            handle.ServiceId = id;
            NativeMethods.tarsel_service_set_frame_callback(handle, FramesTrampoline, new IntPtr(id));
        }

        public TarselService(ulong window) : this() { Bind(window); }

        public TarselService(IntPtr window) : this((ulong)window.ToInt64()) { }

        /// <summary>Batches of frames around a switch into the boss scene, on the library's worker.</summary>
        public event EventHandler<FramesEventArgs> FramesReady;

        /// <summary>The library's log lines. As in the library, the process's: shared by every service.</summary>
        public static event EventHandler<LogEventArgs> LogLine
        {
            add { lock (LogLock) logLine += value; InstallLogCallback(); }
            remove { lock (LogLock) logLine -= value; }
        }

        public bool IsDisposed => Volatile.Read(ref disposed) != 0;

        /// <summary>Binds the game window; the first one bound stays.</summary>
        public void Bind(ulong window)
        {
            if (NativeMethods.tarsel_service_init(Handle, window) == 0)
                throw new TarselException(-1, "window " + window + " cannot be bound");
        }

        /// <summary>Loads the model and starts monitoring. Throws when refused (not bound, already
        /// running, a history outside 1..1024, a model that cannot be loaded: LogLine says which).</summary>
        public void Start(string model, int interval = 5, int history = 15, int forward = 5, int backward = 5)
        {
            if (NativeMethods.tarsel_service_start_scene_monitor(Handle, Utf8(model), interval, history, forward,
                                                                 backward) == 0)
            {
                throw new TarselException(-1, "the scene monitor did not start (see LogLine)");
            }
            captureInterval = interval;
            forwardWindows = forward;
            backwardWindows = backward;
            Running[id] = this;
        }

        public void Stop()
        {
            NativeMethods.tarsel_service_stop_scene_monitor(Handle);
            Running.TryRemove(id, out _);
        }

        public void Shutdown()
        {
            NativeMethods.tarsel_service_shutdown(Handle);
            Running.TryRemove(id, out _);
        }

        public bool IsRunning => NativeMethods.tarsel_service_is_scene_monitor_running(Handle) != 0;

        /// <summary>One JPEG of the window now, bounded to maxSize on its longer side (0: full size).
        /// A refusal throws TarselException with the library's screenshot code: -1 not bound, -2 the
        /// window is gone, -4 not in front, -5 it left the front, -3/-10/-12/-20/-30 the capture,
        /// resize or encoding failed (the message says why).</summary>
        public byte[] Screenshot(int maxSize = 0)
        {
            var shot = new Shot();
            long key = Interlocked.Increment(ref nextId);
            Shots[key] = shot;
            try
            {
                NativeMethods.tarsel_service_capture_screen(Handle, maxSize, ShotTrampoline, new IntPtr(key));
            }
            finally
            {
                Shots.TryRemove(key, out _);
            }
            if (shot.Code != 0 || shot.Base64 == null)
                throw new TarselException(shot.Code, shot.Message ?? "no screenshot");
            return Convert.FromBase64String(shot.Base64);
        }

        public void SpeechStarted() => NativeMethods.tarsel_service_user_start_speaking(Handle);

        public void SpeechStopped(string text = "") =>
            NativeMethods.tarsel_service_user_stop_speaking(Handle, Utf8(text ?? ""));

        /// <summary>The frames collected around the last speech, oldest first.</summary>
        public IReadOnlyList<Frame> PendingFrames()
        {
            IntPtr text = NativeMethods.tarsel_service_get_pending_frames(Handle, out UIntPtr length);
            if (text == IntPtr.Zero) throw new OutOfMemoryException("no memory for the pending frames");
            try
            {
                return FramesJson.Parse(Marshal.PtrToStringAnsi(text, checked((int)length.ToUInt64())));
            }
            finally
            {
                NativeMethods.tarsel_free_text(text);
            }
        }

        public BossState BossState => (BossState)NativeMethods.tarsel_service_get_boss_state(Handle);

        public void ResetBossState() => NativeMethods.tarsel_service_reset_boss_state(Handle);

        /// <summary>Seconds between captures (reads back the last value set here).</summary>
        public int CaptureInterval
        {
            get => captureInterval;
            set { NativeMethods.tarsel_service_set_capture_interval(Handle, value); captureInterval = value; }
        }

        /// <summary>Frames sent before a switch (reads back the last value set here).</summary>
        public int ForwardWindows
        {
            get => forwardWindows;
            set { NativeMethods.tarsel_service_set_forward_windows(Handle, value); forwardWindows = value; }
        }

        /// <summary>Frames sent after a switch (reads back the last value set here).</summary>
        public int BackwardWindows
        {
            get => backwardWindows;
            set { NativeMethods.tarsel_service_set_backward_windows(Handle, value); backwardWindows = value; }
        }

        /// <summary>The class of the latest kept frame; -1 before the first.</summary>
        public int CurrentClassId => NativeMethods.tarsel_service_get_current_class_id(Handle);

        /// <summary>History slots: the history size while monitoring runs, else 0.</summary>
        public ulong FrameCount => NativeMethods.tarsel_service_get_frame_count(Handle);

        public bool IsWindowValid => NativeMethods.tarsel_service_is_window_valid(Handle) != 0;

        public bool IsWindowForeground => NativeMethods.tarsel_service_is_window_foreground(Handle) != 0;

        /// <summary>Destroys the service; safe twice, from any thread and from inside an event handler.
        /// A call in progress on another thread finishes first; later calls throw
        /// ObjectDisposedException.</summary>
        public void Dispose()
        {
            Volatile.Write(ref disposed, 1);
            // No event is raised once the destruction was asked for.
            Forget(id);
            Running.TryRemove(id, out _);
            // Frees the service once the last call holding the handle ends.
            handle.Dispose();
        }

        // The services registered for the library's calls back.
        internal static int RegisteredServices => Services.Count;

        internal static void Forget(long serviceId) => Services.TryRemove(serviceId, out _);

        private ServiceSafeHandle Handle
        {
            get
            {
                if (IsDisposed) throw new ObjectDisposedException(nameof(TarselService));
                return handle;
            }
        }

        private static byte[] Utf8(string text)
        {
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        private static string FromUtf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        private static void InstallLogCallback()
        {
            lock (LogLock)
            {
                if (logInstalled) return;
                NativeMethods.tarsel_service_set_log_callback(IntPtr.Zero, LogTrampoline, IntPtr.Zero);
                logInstalled = true;
            }
        }

        private static void RaiseLog(int level, string message)
        {
            EventHandler<LogEventArgs> handlers;
            lock (LogLock) handlers = logLine;
            if (handlers == null) return;
            try
            {
                handlers(null, new LogEventArgs(level, message));
            }
            catch
            {
                // A log handler's own failure has nowhere left to go.
            }
        }

        private static void OnNativeLog(int level, IntPtr message, IntPtr user)
        {
            try
            {
                RaiseLog(level, FromUtf8(message) ?? "");
            }
            catch
            {
                // Nothing unwinds into the library.
            }
        }

        private static void OnNativeFrames(int classId, IntPtr frames, UIntPtr count, IntPtr user)
        {
            try
            {
                if (!Services.TryGetValue(user.ToInt64(), out WeakReference<TarselService> reference) ||
                    !reference.TryGetTarget(out TarselService service))
                {
                    return;
                }
                EventHandler<FramesEventArgs> handlers = service.FramesReady;
                if (handlers == null) return;
                int n = checked((int)count.ToUInt64());
                var copies = new List<Frame>(n);
                int size = Marshal.SizeOf(typeof(NativeFrame));
                for (int i = 0; i < n; ++i)
                {
                    var frame = (NativeFrame)Marshal.PtrToStructure(new IntPtr(frames.ToInt64() + i * size),
                                                                    typeof(NativeFrame));
                    string base64 = Marshal.PtrToStringAnsi(frame.Base64, checked((int)frame.Base64Length.ToUInt64()));
                    copies.Add(new Frame(frame.ClassId, frame.Timestamp, base64));
                }
                handlers(service, new FramesEventArgs(classId, copies));
            }
            catch (Exception error)
            {
                RaiseLog(3, "[Tarsel] a FramesReady handler threw " + error.GetType().Name + ": " + error.Message);
            }
        }

        private static void OnNativeShot(IntPtr base64, int width, int height, int code, IntPtr message, IntPtr user)
        {
            try
            {
                if (!Shots.TryGetValue(user.ToInt64(), out Shot shot)) return;
                shot.Code = code;
                shot.Message = FromUtf8(message);
                shot.Base64 = base64 == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(base64);
            }
            catch
            {
                // Nothing unwinds into the library.
            }
        }

        private sealed class Shot
        {
            public int Code = 1;
            public string Message;
            public string Base64;
        }
    }

    // The pending frames' JSON: an array of {"base64","classId","timestamp"}
    // objects, which the library writes itself (base64 never needs escaping).
    internal static class FramesJson
    {
        internal static IReadOnlyList<Frame> Parse(string json)
        {
            var frames = new List<Frame>();
            int at = 0;
            while ((at = json.IndexOf('{', at)) >= 0)
            {
                int end = json.IndexOf('}', at);
                if (end < 0) throw new FormatException("unterminated frame object");
                string body = json.Substring(at + 1, end - at - 1);
                frames.Add(new Frame((int)Number(body, "classId"), Number(body, "timestamp"), Text(body, "base64")));
                at = end + 1;
            }
            return frames;
        }

        private static int ValueStart(string body, string key)
        {
            string quoted = "\"" + key + "\":";
            int at = body.IndexOf(quoted, StringComparison.Ordinal);
            if (at < 0) throw new FormatException("a frame has no " + key);
            return at + quoted.Length;
        }

        private static long Number(string body, string key)
        {
            int start = ValueStart(body, key), end = start;
            while (end < body.Length && (char.IsDigit(body[end]) || body[end] == '-')) ++end;
            return long.Parse(body.Substring(start, end - start), System.Globalization.CultureInfo.InvariantCulture);
        }

        private static string Text(string body, string key)
        {
            int start = ValueStart(body, key) + 1;
            int end = body.IndexOf('"', start);
            return body.Substring(start, end - start);
        }
    }
}
