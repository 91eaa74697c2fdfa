// The .NET binding against the real library, a real window (the test game
// window, a process of its own) and the configuration server that
// with-test-display starts. Each failed check is named; the exit status is
// their number.
//   TarselTests.exe GAME_WINDOW_PROGRAM MODEL
// The tests of the program's end run this program again as a host of its
// own, with one of the scenarios of Helper:
//   TarselTests.exe --helper SCENARIO WINDOW MODEL [ARGUMENT]
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.IO;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Threading;
using Tarsel;

internal static class TarselTests
{
    private const string Blue = "2040C0";  // class 0 of the colour model
    private const string Red = "D02020";   // class 1, the boss scene
    private static int failures;
    private static string model;
    private static readonly List<string> Lines = new List<string>();

    private static void Check(bool ok, string what, [CallerLineNumber] int line = 0)
    {
        if (ok) return;
        Interlocked.Increment(ref failures);
        Console.WriteLine("TarselTests: FAILED line " + line + ": " + what);
    }

    private static bool WaitUntil(Func<bool> condition, int timeoutMs = 20000)
    {
        var clock = Stopwatch.StartNew();
        while (!condition())
        {
            if (clock.ElapsedMilliseconds > timeoutMs) return false;
            Thread.Sleep(50);
        }
        return true;
    }

    private static bool Saw(string text)
    {
        lock (Lines) return Lines.Any(line => line.Contains(text));
    }

    // The test game window: its id, and commands on its standard input.
    private sealed class GameWindow : IDisposable
    {
        private readonly Process process;

        public GameWindow(string program)
        {
            process = Process.Start(new ProcessStartInfo(program)
            {
                UseShellExecute = false,
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
            });
            Id = ulong.Parse(process.StandardOutput.ReadLine());
        }

        public ulong Id { get; }

        public void Send(string command)
        {
            process.StandardInput.WriteLine(command);
            process.StandardInput.Flush();
            process.StandardOutput.ReadLine();  // "ok": the server has it
        }

        public void Paint(string rgb) => Send("paint " + rgb);

        public void Dispose()
        {
            if (process.HasExited) return;
            process.StandardInput.WriteLine("quit");
            process.StandardInput.Flush();
            process.WaitForExit(10000);
        }
    }

    private static void StartInOrdinaryScene(TarselService service, GameWindow window, int backward = 3)
    {
        window.Paint(Blue);
        lock (Lines) Lines.Clear();
        service.Start(model, interval: 1, history: 8, forward: 4, backward: backward);
        Check(WaitUntil(() => Saw("远程配置获取成功")), "the configuration was applied");
        Check(WaitUntil(() => service.CurrentClassId == 0), "an ordinary frame was kept");
    }

    private static void BossSequenceSpeechWindowAndScreenshots(GameWindow window)
    {
        var batches = new List<FramesEventArgs>();
        var threads = new HashSet<int>();
        using (var service = new TarselService(window.Id))
        {
            service.FramesReady += (sender, e) =>
            {
                lock (batches)
                {
                    batches.Add(e);
                    threads.Add(Thread.CurrentThread.ManagedThreadId);
                }
            };
            StartInOrdinaryScene(service, window);
            Check(service.IsRunning && service.FrameCount == 8, "running with 8 slots");
            Check(service.IsWindowValid && service.IsWindowForeground, "the window valid and in front");
            Thread.Sleep(3500);
            lock (batches) Check(batches.Count == 0, "no batch in the ordinary scene");

            window.Paint(Red);
            // The server's counts: forward 3, backward 2.
            Check(WaitUntil(() => { lock (batches) return batches.Count == 3; }), "three batches");
            Thread.Sleep(2500);
            List<Frame> frames;
            lock (batches)
            {
                Check(batches.Count == 3, "no batch after the sequence");
                Check(batches[0].ClassId == 1 && batches[0].Frames.Count == 3, "the forward batch of 3");
                Check(batches[0].Frames.Select(f => f.ClassId).SequenceEqual(new[] { 0, 0, 1 }),
                      "ordinary frames, then the switching frame");
                Check(batches.Skip(1).All(b => b.ClassId == 1 && b.Frames.Count == 1), "backward frames alone");
                frames = batches.SelectMany(b => b.Frames).ToList();
                Check(!threads.Contains(Thread.CurrentThread.ManagedThreadId), "raised on the library's worker");
            }
            Check(frames.Select(f => f.TimestampMilliseconds).SequenceEqual(
                      frames.Select(f => f.TimestampMilliseconds).OrderBy(t => t)), "oldest first");
            Check(frames.All(f => f.Jpeg.Length > 100 && f.Jpeg[0] == 0xFF && f.Jpeg[1] == 0xD8), "JPEG bytes");
            Check(Math.Abs((DateTimeOffset.UtcNow - frames.Last().Timestamp).TotalSeconds) < 60,
                  "timestamps are the wall clock");
            Check(service.BossState == BossState.WaitingResponse, "waiting for the host's answer");
            service.ResetBossState();
            Check(service.BossState == BossState.Idle, "reset to idle");

            service.SpeechStarted();
            Thread.Sleep(2200);
            service.SpeechStopped("你好");
            Thread.Sleep(3500);
            IReadOnlyList<Frame> pending = service.PendingFrames();
            Check(pending.Count >= 2 && pending.All(f => f.ClassId == 1), "the speech window's frames");
            Check(pending.Select(f => f.TimestampMilliseconds).SequenceEqual(
                      pending.Select(f => f.TimestampMilliseconds).OrderBy(t => t)), "pending oldest first");
            Check(pending.Count > 0 && pending[0].Jpeg[0] == 0xFF, "pending JPEG bytes");

            byte[] shot = service.Screenshot();
            Check(shot.Length > 100 && shot[0] == 0xFF && shot[1] == 0xD8, "a screenshot");
            Check(service.Screenshot(64).Length < shot.Length, "a bounded screenshot");
            service.CaptureInterval = 2;
            Check(service.CaptureInterval == 2, "the interval reads back");
            service.Stop();
            Check(!service.IsRunning && service.FrameCount == 0, "stopped");
        }
    }

    private static void ScreenshotRefused(TarselService service, int code, string message, string what)
    {
        try
        {
            service.Screenshot();
            Check(false, what + ": a screenshot");
        }
        catch (TarselException error)
        {
            Check(error.Code == code && error.Message == message,
                  what + ": " + error.Code + " " + error.Message);
        }
    }

    // A refused screenshot carries the library's own code, so a host can tell
    // why: not bound, the window gone, the window behind another.
    private static void ScreenshotRefusalsCarryTheLibraryCode(string program, GameWindow window)
    {
        using (var unbound = new TarselService())
            ScreenshotRefused(unbound, -1, "Service not initialized", "no window bound");
        using (var covered = new TarselService(window.Id))
        using (var gone = new GameWindow(program))  // takes the focus
        using (var bound = new TarselService(gone.Id))
        {
            ScreenshotRefused(covered, -4, "Window not foreground", "another window in front");
            gone.Dispose();
            ScreenshotRefused(bound, -2, "Window not valid", "the window destroyed");
        }
        window.Send("focus");
    }

    private static void FailuresThrowWithTheLibraryCode(GameWindow window)
    {
        using (var service = new TarselService())
        {
            service.Bind(window.Id);
            try
            {
                service.Start(model, history: 1025);
                Check(false, "a history above the bound");
            }
            catch (TarselException)
            {
            }
        }
        var disposed = new TarselService();
        disposed.Dispose();
        disposed.Dispose();
        try
        {
            var unused = disposed.BossState;
            Check(false, "a disposed service answers");
        }
        catch (ObjectDisposedException)
        {
        }
    }

    private static void HandlerThatThrowsIsReported(GameWindow window)
    {
        int calls = 0;
        using (var service = new TarselService(window.Id))
        {
            service.FramesReady += (sender, e) =>
            {
                Interlocked.Increment(ref calls);
                throw new InvalidOperationException("host bug");
            };
            StartInOrdinaryScene(service, window);
            window.Paint(Red);
            // The forward batch threw; the backward frames still come.
            Check(WaitUntil(() => Volatile.Read(ref calls) >= 2), "monitoring went on");
            Check(Saw("[Tarsel] a FramesReady handler threw InvalidOperationException: host bug"),
                  "the exception on LogLine");
            Check(service.IsRunning, "still running");
        }
    }

    private static void DisposeFromInsideAHandler(GameWindow window)
    {
        window.Paint(Red);
        int calls = 0;
        var service = new TarselService(window.Id);
        service.FramesReady += (sender, e) =>
        {
            Interlocked.Increment(ref calls);
            ((TarselService)sender).Dispose();
        };
        service.Start(model, interval: 1, history: 4, forward: 2, backward: 2);
        Check(WaitUntil(() => Volatile.Read(ref calls) == 1), "the first batch");
        Thread.Sleep(2500);
        Check(Volatile.Read(ref calls) == 1 && service.IsDisposed, "nothing after the disposal");

        // From a log line written on this thread, inside an operation.
        var other = new TarselService(window.Id);
        bool disposedInside = false;
        EventHandler<LogEventArgs> onLine = (sender, e) =>
        {
            if (e.Message.Contains("用户开始说话") && !other.IsDisposed)
            {
                other.Dispose();
                disposedInside = true;
            }
        };
        TarselService.LogLine += onLine;
        other.SpeechStarted();
        TarselService.LogLine -= onLine;
        Check(disposedInside && other.IsDisposed, "disposed from a log line");
    }

    // A running service is all the host may keep of its handlers: started,
    // then dropped, it goes on delivering through collections until stopped.
    // Stopped (or shut down, or disposed) and dropped, it is collected.
    private static void GarbageCollectionWhileMonitoring(GameWindow window)
    {
        window.Paint(Red);
        int calls = 0;
        // Only the service refers to the handler, and nothing to the service.
        // Each batch answered at once, so that every switch brings one.
        WeakReference running = OnThreadOfItsOwn(() =>
        {
            var service = new TarselService(window.Id);
            service.FramesReady += (sender, e) =>
            {
                Interlocked.Increment(ref calls);
                ((TarselService)sender).ResetBossState();
            };
            service.Start(model, interval: 1, history: 4, forward: 2, backward: 1);
            return service;
        });
        Func<bool> collect = () =>
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            return false;
        };
        WaitUntil(collect, 3000);
        int before = Volatile.Read(ref calls);
        // A switch after the collections.
        window.Paint(Blue);
        WaitUntil(collect, 2000);
        window.Paint(Red);
        Check(WaitUntil(() => collect() || Volatile.Read(ref calls) > before) && before >= 1,
              "batches before and after the collections: " + before + ", then " + Volatile.Read(ref calls));
        Check(running.IsAlive, "the running service was collected");
        (running.Target as TarselService)?.Dispose();

        var endings = new Dictionary<string, Action<TarselService>>
        {
            ["Stop"] = service => service.Stop(),
            ["Shutdown"] = service => service.Shutdown(),
            ["Dispose"] = service => service.Dispose(),
        };
        foreach (KeyValuePair<string, Action<TarselService>> ending in endings)
        {
            WeakReference ended = OnThreadOfItsOwn(() =>
            {
                var service = new TarselService(window.Id);
                service.FramesReady += (sender, e) => { };
                service.Start(model, interval: 1, history: 4, forward: 2, backward: 2);
                ending.Value(service);
                return service;
            });
            for (int i = 0; i < 20 && ended.IsAlive; ++i)
            {
                Thread.Sleep(50);
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Check(!ended.IsAlive, ending.Key + ": the service was kept");
        }
    }

    // Made on a thread that then ends, so that no stale slot of this thread's
    // stack, which Mono scans conservatively, keeps the object alive.
    private static WeakReference OnThreadOfItsOwn(Func<object> make)
    {
        WeakReference made = null;
        var thread = new Thread(() => made = new WeakReference(make()));
        thread.Start();
        thread.Join();
        return made;
    }

    // The delegates the library holds for the life of the process: the same
    // instance at every read, and alive through a full collection with no
    // reference but the binding's own.
    private static void DelegatesHandedToTheLibraryStayReachable()
    {
        var handed = new Dictionary<string, Func<Delegate>>
        {
            ["frames"] = () => TarselService.FramesTrampoline,
            ["log"] = () => TarselService.LogTrampoline,
            ["screenshot"] = () => TarselService.ShotTrampoline,
        };
        foreach (KeyValuePair<string, Func<Delegate>> entry in handed)
        {
            string name = entry.Key;
            Func<Delegate> read = entry.Value;
            WeakReference first = WeakReferenceTo(read);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            Check(first.IsAlive, "the " + name + " delegate outlived a collection");
            Check(ReferenceEquals(first.Target, read()), "the " + name + " delegate is one instance");
        }
    }

    // Out of line, so no local of the caller's keeps the delegate alive.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static WeakReference WeakReferenceTo(Func<Delegate> read) => new WeakReference(read());

    // A service collected without Dispose leaves nothing in the binding's
    // registry.
    private static void CollectedServicesLeaveTheRegistry()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        int before = TarselService.RegisteredServices;
        using (new TarselService())
            Check(TarselService.RegisteredServices == before + 1, "registered while alive");
        MakeServicesAndDropThem(5000);
        // A conservative stack scan may keep a few alive.
        for (int i = 0; i < 5 && TarselService.RegisteredServices > before + 10; ++i)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
        }
        Check(TarselService.RegisteredServices <= before + 10,
              "registry back to empty: " + (TarselService.RegisteredServices - before) + " left");
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void MakeServicesAndDropThem(int count)
    {
        for (int i = 0; i < count; ++i) new TarselService();
    }

    // This program again, as a host of its own; its exit status, or -1 when it
    // had to be killed.
    private static int RunHelper(out string output, bool debugLog, params string[] arguments)
    {
        string mono = Process.GetCurrentProcess().MainModule.FileName;
        string self = Assembly.GetExecutingAssembly().Location;
        var start = new ProcessStartInfo(mono)
        {
            Arguments = "\"" + self + "\" --helper " + string.Join(" ", arguments.Select(a => "\"" + a + "\"")),
            UseShellExecute = false,
            RedirectStandardOutput = true,
            RedirectStandardError = true,
        };
        if (debugLog) start.EnvironmentVariables["TARSEL_LOG_LEVEL"] = "debug";
        using (Process process = Process.Start(start))
        {
            var stdout = process.StandardOutput.ReadToEndAsync();
            var stderr = process.StandardError.ReadToEndAsync();
            if (!process.WaitForExit(60000))
            {
                process.Kill();
                process.WaitForExit();
                output = "hung";
                return -1;
            }
            output = stdout.Result + stderr.Result;
            return process.ExitCode;
        }
    }

    private static string Tail(string text) => text.Length <= 2000 ? text : text.Substring(text.Length - 2000);

    // Four threads call in while this one disposes; each round a new service,
    // every other one running, the disposal at a different moment. Every call
    // either works or throws ObjectDisposedException; none crashes or hangs.
    private static void DisposeRacingCallsOnOtherThreads(GameWindow window)
    {
        int status = RunHelper(out string output, false, "race", window.Id.ToString(), model, "40");
        Check(status == 0 && output.Contains("race: ok"), "the race: exit " + status + "\n" + Tail(output));
    }

    // The line a destruction ends with.
    private const string LastLine = "TarselService instance destroyed";

    // The program ends on its own right after a handler disposed the service,
    // while the library may still be finishing that destruction on its worker
    // (whose last lines enter LogLine, when it has a handler); and the program
    // ends while the monitor runs, never disposed.
    private static void TheProgramEndsAfterADisposalInsideAHandlerOrWhileRunning(GameWindow window)
    {
        window.Paint(Red);
        foreach (string log in new[] { "log", "no-log" })
        {
            for (int run = 0; run < 4; ++run)
            {
                int status = RunHelper(out string output, false, "dispose-in-handler", window.Id.ToString(), model, log);
                string what = log + ", run " + run + ": ";
                Check(status == 0, what + "exit " + status + "\n" + Tail(output));
                // The library prints its own lines on the standard output too.
                Check(output.Contains(LastLine), what + "the destruction did not finish\n" + Tail(output));
                Check(log == "no-log" || output.Contains("LogLine: the last line"), what + "its last line on LogLine");
            }
        }
        int ended = RunHelper(out string lines, true, "end-while-running", window.Id.ToString(), model);
        Check(ended == 0, "the end while running: exit " + ended + "\n" + Tail(lines));
        Check(lines.Contains("场景监测已停止"), "the monitor was stopped on the way out");
        Check(lines.Contains("debug lines on LogLine"), "DEBUG lines reach LogLine as LogLevel.Debug");
    }

    private static int Helper(string[] args)
    {
        string scenario = args[1];
        ulong window = ulong.Parse(args[2]);
        model = args[3];
        switch (scenario)
        {
            case "race":
                return CloseRace(window, int.Parse(args[4]));
            case "dispose-in-handler":
            {
                if (args[4] == "log")
                {
                    TarselService.LogLine += (sender, e) =>
                    {
                        if (e.Message.Contains(LastLine)) Console.WriteLine("LogLine: the last line");
                    };
                }
                var disposed = new ManualResetEventSlim();
                var service = new TarselService(window);
                service.FramesReady += (sender, e) =>
                {
                    ((TarselService)sender).Dispose();
                    disposed.Set();
                    // Still inside the handler as the program ends: the
                    // destruction waits for it.
                    Thread.Sleep(200);
                };
                service.Start(model, interval: 0, history: 4, forward: 2, backward: 2);
                return disposed.Wait(30000) ? 0 : 3;
            }
            case "end-while-running":
            {
                int debugLines = 0;
                TarselService.LogLine += (sender, e) =>
                {
                    if (e.Level == LogLevel.Debug && Interlocked.Increment(ref debugLines) == 1)
                        Console.WriteLine("debug lines on LogLine");
                };
                var service = new TarselService(window);
                // A handler still running as the program ends.
                service.FramesReady += (sender, e) => Thread.Sleep(200);
                service.Start(model, interval: 0, history: 4, forward: 2, backward: 1000);
                Thread.Sleep(2000);
                return 0;
            }
        }
        return 4;
    }

    private static int CloseRace(ulong window, int rounds)
    {
        var unexpected = new ConcurrentQueue<Exception>();
        for (int round = 0; round < rounds; ++round)
        {
            var service = new TarselService(window);
            if (round % 2 == 1) service.Start(model, interval: 0, history: 4, forward: 2, backward: 2);
            var go = new ManualResetEventSlim();
            var threads = Enumerable.Range(0, 4).Select(_ => new Thread(() =>
            {
                go.Wait();
                try
                {
                    while (true)
                    {
                        Use(service.FrameCount);
                        Use(service.BossState);
                        Use(service.PendingFrames());
                        service.SpeechStarted();
                        Use(service.IsWindowValid);
                        service.ForwardWindows = 3;
                        Use(service.IsRunning);
                    }
                }
                catch (ObjectDisposedException)
                {
                }
                catch (Exception error)
                {
                    unexpected.Enqueue(error);
                }
            })).ToList();
            threads.ForEach(thread => thread.Start());
            go.Set();
            Thread.Sleep(round % 7);
            service.Dispose();
            if (!threads.All(thread => thread.Join(30000)))
            {
                Console.Error.WriteLine("race: a call hung after Dispose");
                return 1;
            }
        }
        foreach (Exception error in unexpected.Take(3)) Console.Error.WriteLine("race: " + error);
        if (!unexpected.IsEmpty) return 2;
        Console.WriteLine("race: ok");
        return 0;
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void Use<T>(T value) { }

    private static int Main(string[] args)
    {
        if (args.Length > 0 && args[0] == "--helper") return Helper(args);
        model = args[1];
        TarselService.LogLine += (sender, e) => { lock (Lines) Lines.Add(e.Message); };
        using (var window = new GameWindow(args[0]))
        {
            BossSequenceSpeechWindowAndScreenshots(window);
            ScreenshotRefusalsCarryTheLibraryCode(args[0], window);
            FailuresThrowWithTheLibraryCode(window);
            HandlerThatThrowsIsReported(window);
            DisposeFromInsideAHandler(window);
            GarbageCollectionWhileMonitoring(window);
            DisposeRacingCallsOnOtherThreads(window);
            TheProgramEndsAfterADisposalInsideAHandlerOrWhileRunning(window);
        }
        DelegatesHandedToTheLibraryStayReachable();
        CollectedServicesLeaveTheRegistry();
        Console.WriteLine(failures == 0 ? "TarselTests: ok" : "TarselTests: " + failures + " checks failed");
        return failures;
    }
}
