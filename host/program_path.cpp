// program_path.cpp - the running program's own path, from the system.
#include "program_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

static std::string ask_program_path()
{
#if defined(_WIN32)
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string p(buf, n < MAX_PATH ? n : 0);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
#else
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string("./xlat");
#endif
}

// Asked of the system once: the filter folder is looked up before and during every conversion.
std::string program_path()
{
    static const std::string path = ask_program_path();
    return path;
}
