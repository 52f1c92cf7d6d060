// launcher_core.cpp - prerequisite search, second-stage start and the failure messages.
// Each failure shows one message box and ends the run with its own exit code.
#include "launcher_core.h"

#include <cstdio>
#include <cstring>

// ORDER PREREQUISITES: the position in this table (1-based) plus one is the exit code.
const char *const launcher_prerequisites[LAUNCHER_PREREQUISITE_COUNT] = {
    "MAPI32.DLL",   "CTL3D32.DLL",  "KERNEL32.DLL", "USER32.DLL",   "ADVAPI32.DLL",
    "MSCOMSTF.DLL", "MSSHLSTF.DLL", "DAPI.DLL",     "LIBXDS.DLL",   "MPR.DLL",
    "RPCRT4.DLL",   "MSDETSTF.DLL", "MSINSSTF.DLL", "MSUILSTF.DLL",
};

const char launcher_second_stage[] = "BOOTSTG.BIN";
const char launcher_caption[] = "Setup Failed";

static void show_failure(const launcher_win32 *api, const char *text) {
  api->message_box(text, launcher_caption, LAUNCHER_MB_ICONWARNING | LAUNCHER_MB_OK);
}

// Libraries whose absence means the messaging system is not installed.
static bool needs_mapi_hint(const launcher_win32 *api, const char *name) {
  return api->compare(name, "CTL3D32.DLL") == 0 || api->compare(name, "MAPI32.DLL") == 0;
}

// Builds "<folder of the launcher>\BOOTSTG.BIN" in path. The second stage is started by this
// absolute name only, so a file of that name in the current directory or on PATH never runs.
static bool second_stage_path(const launcher_win32 *api, char *path, uint32_t size) {
  char module[LAUNCHER_MODULE_PATH_SIZE];
  uint32_t length = api->module_file_name(module, sizeof module);
  if (length == 0 || length >= sizeof module) return false;  // failed or cut short
  module[length] = '\0';
  uint32_t folder = length;
  while (folder > 0 && module[folder - 1] != '\\' && module[folder - 1] != '/') --folder;
  if (folder == 0) return false;  // not a full path
  if (folder + sizeof launcher_second_stage > size) return false;
  std::memcpy(path, module, folder);
  std::memcpy(path + folder, launcher_second_stage, sizeof launcher_second_stage);
  return true;
}

static bool start_second_stage(const launcher_win32 *api) {
  char application[LAUNCHER_MODULE_PATH_SIZE];
  if (!second_stage_path(api, application, sizeof application)) return false;

  char command_line[sizeof launcher_second_stage];  // CreateProcessA may write to it
  std::memcpy(command_line, launcher_second_stage, sizeof launcher_second_stage);

  launcher_startup_info startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = LAUNCHER_STARTF_USESHOWWINDOW;
  startup.wShowWindow = LAUNCHER_SW_SHOWMAXIMIZED;

  return api->start_process(application, command_line,
                            LAUNCHER_CREATE_NEW_PROCESS_GROUP | LAUNCHER_NORMAL_PRIORITY_CLASS,
                            &startup) != 0;
}

int launcher_run(const launcher_win32 *api, const char *command_line) {
  (void)command_line;  // the launcher takes no arguments
  char message[LAUNCHER_MESSAGE_SIZE];

  // Only a precondition: the directory name itself is not used.
  char system_dir[LAUNCHER_SYSTEM_DIR_SIZE];
  if (api->get_system_directory(system_dir, sizeof system_dir) == 0) {
    show_failure(api, "Unable to locate system directory!");
    return LAUNCHER_NO_SYSTEM_DIR;
  }

  for (uint32_t i = 0; i < LAUNCHER_PREREQUISITE_COUNT; ++i) {
    const char *name = launcher_prerequisites[i];
    char found[LAUNCHER_FOUND_PATH_SIZE];
    char *file_part = nullptr;
    if (api->search_path(name, sizeof found, found, &file_part) != 0) continue;
    if (needs_mapi_hint(api, name))
      std::snprintf(message, sizeof message, "Unable to locate %s. Please install MAPI first.", name);
    else
      std::snprintf(message, sizeof message, "Unable to locate %s.", name);
    show_failure(api, message);
    return static_cast<int>(i) + 2;  // position (1-based) + 1
  }

  if (!start_second_stage(api)) {
    std::snprintf(message, sizeof message, "Unable to run %s.", launcher_second_stage);
    show_failure(api, message);
    return LAUNCHER_START_FAILED;
  }
  return LAUNCHER_STARTED;
}
