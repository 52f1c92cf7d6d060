// launcher_winmain.cpp - the setup_launcher program: WinMain with the real Win32 calls.
// Fills the call table with the system's functions and returns the check's exit code.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "launcher_core.h"

static_assert(LAUNCHER_CREATE_NEW_PROCESS_GROUP == CREATE_NEW_PROCESS_GROUP, "flag value");
static_assert(LAUNCHER_NORMAL_PRIORITY_CLASS == NORMAL_PRIORITY_CLASS, "flag value");
static_assert(LAUNCHER_STARTF_USESHOWWINDOW == STARTF_USESHOWWINDOW, "flag value");
static_assert(LAUNCHER_SW_SHOWMAXIMIZED == SW_SHOWMAXIMIZED, "show value");
static_assert(LAUNCHER_MB_OK == MB_OK && LAUNCHER_MB_ICONWARNING == MB_ICONWARNING, "style value");
static_assert(LAUNCHER_MODULE_PATH_SIZE == MAX_PATH && LAUNCHER_SYSTEM_DIR_SIZE == MAX_PATH, "sizes");

// The core's start-up record is the 32-bit STARTUPINFOA: in the shipped i686 program it is that
// record field for field. Its pointers and handles are always zero, so the x86-64 test build
// gives CreateProcessA the same values in its own layout.
#if !defined(_WIN64)
#define SAME_FIELD(f) static_assert(offsetof(STARTUPINFOA, f) == offsetof(launcher_startup_info, f) && \
                                    sizeof(STARTUPINFOA::f) == sizeof(launcher_startup_info::f), #f)
SAME_FIELD(cb); SAME_FIELD(lpReserved); SAME_FIELD(lpDesktop); SAME_FIELD(lpTitle);
SAME_FIELD(dwX); SAME_FIELD(dwY); SAME_FIELD(dwXSize); SAME_FIELD(dwYSize);
SAME_FIELD(dwXCountChars); SAME_FIELD(dwYCountChars); SAME_FIELD(dwFillAttribute);
SAME_FIELD(dwFlags); SAME_FIELD(wShowWindow); SAME_FIELD(cbReserved2); SAME_FIELD(lpReserved2);
SAME_FIELD(hStdInput); SAME_FIELD(hStdOutput); SAME_FIELD(hStdError);
#undef SAME_FIELD
static_assert(sizeof(STARTUPINFOA) == sizeof(launcher_startup_info), "STARTUPINFOA size");
#endif

static void to_startup_info(const launcher_startup_info *from, STARTUPINFOA *to) {
  std::memset(to, 0, sizeof *to);
  to->cb = sizeof *to;
  to->dwX = from->dwX;
  to->dwY = from->dwY;
  to->dwXSize = from->dwXSize;
  to->dwYSize = from->dwYSize;
  to->dwXCountChars = from->dwXCountChars;
  to->dwYCountChars = from->dwYCountChars;
  to->dwFillAttribute = from->dwFillAttribute;
  to->dwFlags = from->dwFlags;
  to->wShowWindow = from->wShowWindow;
}

static uint32_t real_get_system_directory(char *buffer, uint32_t size) {
  return GetSystemDirectoryA(buffer, size);
}

static uint32_t real_search_path(const char *name, uint32_t size, char *buffer, char **file_part) {
  return SearchPathA(nullptr, name, nullptr, size, buffer, file_part);
}

static int real_compare(const char *a, const char *b) { return lstrcmpA(a, b); }

static uint32_t real_module_file_name(char *buffer, uint32_t size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}

static int real_start_process(const char *application, char *command_line, uint32_t creation_flags,
                              const launcher_startup_info *startup) {
  STARTUPINFOA startup_info;
  to_startup_info(startup, &startup_info);
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  if (!CreateProcessA(application, command_line, nullptr, nullptr, FALSE, creation_flags, nullptr,
                      nullptr, &startup_info, &process))
    return 0;
  // The launcher neither waits for the second stage nor looks at it again.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 1;
}

static void real_message_box(const char *text, const char *caption, uint32_t style) {
  MessageBoxA(nullptr, text, caption, style);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  static const launcher_win32 api = {
      real_get_system_directory, real_search_path,   real_compare,
      real_module_file_name,     real_start_process, real_message_box,
  };
  return launcher_run(&api, command_line);
}
