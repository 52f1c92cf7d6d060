// launcher_core.h - the setup launcher's prerequisite check and second-stage start.
// The Win32 calls come through a table, so the same code runs under WinMain and under a test's fakes.
#pragma once

#include <cstddef>
#include <cstdint>

// Sizes of the launcher's buffers, in characters.
enum : uint32_t {
  LAUNCHER_SYSTEM_DIR_SIZE = 260,
  LAUNCHER_FOUND_PATH_SIZE = 261,
  LAUNCHER_MODULE_PATH_SIZE = 260,
  LAUNCHER_MESSAGE_SIZE = 1024,
};

// Exit codes of the program.
enum : int {
  LAUNCHER_STARTED = 0,
  LAUNCHER_NO_SYSTEM_DIR = 1,
  // 2..15: one more than the position (1..14) of the first missing library.
  LAUNCHER_START_FAILED = 16,
};

// Win32 values the launcher passes on (the WinMain checks them against <windows.h>).
enum : uint32_t {
  LAUNCHER_CREATE_NEW_PROCESS_GROUP = 0x00000200,
  LAUNCHER_NORMAL_PRIORITY_CLASS = 0x00000020,
  LAUNCHER_STARTF_USESHOWWINDOW = 0x00000001,
  LAUNCHER_SW_SHOWMAXIMIZED = 3,
  LAUNCHER_MB_OK = 0x00000000,
  LAUNCHER_MB_ICONWARNING = 0x00000030,
};

// The process start-up record, laid out as the 32-bit Win32 STARTUPINFOA.
// The pointer and handle fields are 32-bit values; the launcher leaves them all zero.
#pragma pack(push, 1)
struct launcher_startup_info {
  uint32_t cb;
  uint32_t lpReserved;
  uint32_t lpDesktop;
  uint32_t lpTitle;
  uint32_t dwX;
  uint32_t dwY;
  uint32_t dwXSize;
  uint32_t dwYSize;
  uint32_t dwXCountChars;
  uint32_t dwYCountChars;
  uint32_t dwFillAttribute;
  uint32_t dwFlags;
  uint16_t wShowWindow;
  uint16_t cbReserved2;
  uint32_t lpReserved2;
  uint32_t hStdInput;
  uint32_t hStdOutput;
  uint32_t hStdError;
};
#pragma pack(pop)
static_assert(offsetof(launcher_startup_info, cb) == 0, "cb");
static_assert(offsetof(launcher_startup_info, dwFlags) == 44, "dwFlags");
static_assert(offsetof(launcher_startup_info, wShowWindow) == 48, "wShowWindow");
static_assert(offsetof(launcher_startup_info, cbReserved2) == 50, "cbReserved2");
static_assert(offsetof(launcher_startup_info, lpReserved2) == 52, "lpReserved2");
static_assert(offsetof(launcher_startup_info, hStdError) == 64, "hStdError");
static_assert(sizeof(launcher_startup_info) == 68, "STARTUPINFOA size");

// The Win32 calls the launcher makes, each with the arguments it fixes already applied.
struct launcher_win32 {
  // GetSystemDirectoryA(buffer, size): characters written, 0 on failure.
  uint32_t (*get_system_directory)(char *buffer, uint32_t size);
  // SearchPathA(NULL, name, NULL, size, buffer, file_part): characters written, 0 when not found.
  uint32_t (*search_path)(const char *name, uint32_t size, char *buffer, char **file_part);
  // lstrcmpA(a, b): 0 when equal, case-sensitive.
  int (*compare)(const char *a, const char *b);
  // GetModuleFileNameA(NULL, buffer, size): characters written, 0 on failure, size when cut short.
  uint32_t (*module_file_name)(char *buffer, uint32_t size);
  // CreateProcessA(application, command_line, NULL, NULL, FALSE, flags, NULL, NULL, startup, ...):
  // non-zero when the process was started. The handles it returns are closed at once.
  int (*start_process)(const char *application, char *command_line, uint32_t creation_flags,
                       const launcher_startup_info *startup);
  // MessageBoxA(NULL, text, caption, style).
  void (*message_box)(const char *text, const char *caption, uint32_t style);
};

// Number of prerequisite libraries and their names in search order.
enum : uint32_t { LAUNCHER_PREREQUISITE_COUNT = 14 };
extern const char *const launcher_prerequisites[LAUNCHER_PREREQUISITE_COUNT];

// Name of the second-stage program, also its whole command line.
extern const char launcher_second_stage[];

// Caption of every message box.
extern const char launcher_caption[];

// Runs the check and the start; returns the exit code. The command line is taken and ignored.
int launcher_run(const launcher_win32 *api, const char *command_line);
