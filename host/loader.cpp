// loader.cpp - loads filter libraries once per process and looks up their entry points.
#include "loader.h"

#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Turns a folder and a filter name into a callable entry point. The name is checked first, so no
// separator or dot from it reaches the path; the library is then loaded or taken from a
// per-process table, and the symbol for the wanted direction is looked up on every call.
static bool valid_name(const std::string& name)
{
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

DriverEntry load_filter_entry(const std::string& folder, const std::string& name, bool import,
                              std::string* error)
{
    static std::map<std::string, void*> loaded;
    if (!valid_name(name)) {
        *error = "not a filter name: " + name;
        return nullptr;
    }
#if defined(_WIN32)
    std::string path = folder + "\\" + name + ".dll";
#else
    std::string path = folder + "/lib" + name + ".so";
#endif
    // Indexing adds a null entry for a new path, so a failed load leaves null behind and the next
    // call tries again.
    void* handle = loaded[path];
    if (!handle) {
#if defined(_WIN32)
        handle = (void*)LoadLibraryA(path.c_str());
        if (!handle) {
            *error = "cannot load " + path;
            return nullptr;
        }
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            *error = "cannot load " + path + (why ? std::string(": ") + why : "");
            return nullptr;
        }
#endif
        // The handle stays loaded after return, which keeps the returned entry points valid for
        // later calls.
        loaded[path] = handle;
    }
    const char* entry = import ? "XlatDrvrInitFr" : "XlatDrvrInitTo";
#if defined(_WIN32)
    void* sym = (void*)GetProcAddress((HMODULE)handle, entry);
#else
    void* sym = dlsym(handle, entry);
#endif
    // A library without this entry stays in the table, so asking for the other direction reuses
    // its handle.
    if (!sym) {
        *error = name + " has no " + entry + " (is it an " + (import ? "export" : "import") + " filter?)";
        return nullptr;
    }
    return (DriverEntry)sym;
}
