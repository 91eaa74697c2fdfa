// Where "tarsel" is found on Linux. The runtime package installs the library
// only under its run-time name, libtarsel.so.1; the unversioned libtarsel.so
// that P/Invoke looks for by default comes with the development package alone.
// Mono reads the same rule from Tarsel.dll.config (a <dllmap>); .NET 6+ asks
// the resolver registered here. It is bound through reflection because the
// assembly is compiled against the .NET Framework profile, which has no
// NativeLibrary.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Tarsel
{
    internal static class LibraryResolver
    {
        internal const string RunTimeName = "libtarsel.so.1";

        private delegate bool TryLoadFunction(string name, Assembly assembly, DllImportSearchPath? searchPath,
                                              out IntPtr handle);

        private static TryLoadFunction tryLoad;

        // Called once, before the assembly's first P/Invoke.
        internal static void Register()
        {
            if (Environment.OSVersion.Platform != PlatformID.Unix) return;
            Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary", false);
            Type resolverType = Type.GetType("System.Runtime.InteropServices.DllImportResolver", false);
            if (nativeLibrary == null || resolverType == null) return;
            try
            {
                MethodInfo load = nativeLibrary.GetMethod(
                    "TryLoad", new[] { typeof(string), typeof(Assembly), typeof(DllImportSearchPath?),
                                       typeof(IntPtr).MakeByRefType() });
                MethodInfo set = nativeLibrary.GetMethod("SetDllImportResolver",
                                                         new[] { typeof(Assembly), resolverType });
                if (load == null || set == null) return;
                tryLoad = (TryLoadFunction)Delegate.CreateDelegate(typeof(TryLoadFunction), load);
                MethodInfo resolve = typeof(LibraryResolver).GetMethod(
                    nameof(Resolve), BindingFlags.NonPublic | BindingFlags.Static);
                set.Invoke(null, new object[] { typeof(LibraryResolver).Assembly,
                                                Delegate.CreateDelegate(resolverType, resolve) });
            }
            catch (Exception)
            {
                // A host that registered its own resolver for this assembly
                // keeps it; so does a runtime that refuses one.
            }
        }

        // The run-time name first (the system's library folders, or a NuGet
        // package's runtimes/linux-x64/native); Zero leaves "tarsel" to the
        // runtime's own search, which finds a libtarsel.so.
        private static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (name != NativeMethods.Library || tryLoad == null) return IntPtr.Zero;
            return tryLoad(RunTimeName, assembly, searchPath, out IntPtr handle) ? handle : IntPtr.Zero;
        }
    }
}
