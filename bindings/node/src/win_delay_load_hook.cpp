// MinGW-w64 builds of the addon (the package's win32-x64 prebuild): Node-API's
// functions are imported from "node.exe", delay-loaded. When the first of them
// is called, this hook hands the loader the module of the running program
// instead of a node.exe looked for on the search path, so the addon binds to
// the program that loaded it, whatever its name: node.exe, a renamed copy, or
// Electron's executable, which exports Node-API too (node-gyp compiles the
// same hook into addons, win_delay_load_hook.cc).
#include <windows.h>

#include <delayimp.h>
#include <string.h>

namespace {

FARPROC WINAPI LoadHostProgram(unsigned event, PDelayLoadInfo info) {
    if (event != dliNotePreLoadLibrary || _stricmp(info->szDll, "node.exe") != 0) return nullptr;
    return reinterpret_cast<FARPROC>(::GetModuleHandleW(nullptr));
}

}  // namespace

// Read by MinGW-w64's __delayLoadHelper2 (libmingwex) before each load.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadHostProgram;
}
