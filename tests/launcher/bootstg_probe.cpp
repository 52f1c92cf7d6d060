// bootstg_probe.cpp - stand-in second-stage program for the launcher's Wine checks.
// Copied as BOOTSTG.BIN; writes BOOTSTG.RAN beside itself with how it was started.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char module[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  if (length == 0 || length >= sizeof module) return 1;
  module[length] = '\0';
  char *folder_end = std::strrchr(module, '\\');
  if (!folder_end) return 1;

  char temporary[MAX_PATH + 16], marker[MAX_PATH + 16];
  std::snprintf(temporary, sizeof temporary, "%.*sBOOTSTG.TMP", int(folder_end + 1 - module), module);
  std::snprintf(marker, sizeof marker, "%.*sBOOTSTG.RAN", int(folder_end + 1 - module), module);

  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  FILE *out = std::fopen(temporary, "wb");
  if (!out) return 1;
  std::fprintf(out, "module=%s\ncommand=%s\nflags=%lu\nshow=%u\npriority=0x%lx\n", module,
               GetCommandLineA(), static_cast<unsigned long>(startup.dwFlags),
               static_cast<unsigned>(startup.wShowWindow),
               static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess())));
  if (std::fclose(out) != 0) return 1;
  // Appears whole or not at all, so the check never reads half a marker.
  return MoveFileExA(temporary, marker, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
