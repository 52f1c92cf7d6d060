// launcher_test.cpp - every exit path of the setup launcher, run against fake Win32 calls.
// The fakes record each call, so the tests see what was searched, started and shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_core.h"

namespace {

const char *const kLibraries[14] = {
    "MAPI32.DLL",   "CTL3D32.DLL",  "KERNEL32.DLL", "USER32.DLL",   "ADVAPI32.DLL",
    "MSCOMSTF.DLL", "MSSHLSTF.DLL", "DAPI.DLL",     "LIBXDS.DLL",   "MPR.DLL",
    "RPCRT4.DLL",   "MSDETSTF.DLL", "MSINSSTF.DLL", "MSUILSTF.DLL",
};

// What the fake system has.
struct world {
  bool system_dir = true;
  uint32_t missing = 0;  // bit i: library i cannot be found
  const char *module = "C:\\Setup\\setup_launcher.exe";  // nullptr: GetModuleFileNameA fails
  bool module_cut_short = false;
  bool start_ok = true;
};

// What the launcher did to it.
struct trace {
  int system_dir_calls = 0;
  std::vector<std::string> searches;
  int start_calls = 0;
  std::string application, command_line;
  uint32_t flags = 0;
  unsigned char startup[sizeof(launcher_startup_info)] = {};
  std::vector<std::string> boxes;  // "caption|style|text"
};

world w;
trace t;

uint32_t fake_system_directory(char *buffer, uint32_t size) {
  ++t.system_dir_calls;
  EXPECT_EQ(size, 260u);
  if (!w.system_dir) return 0;
  std::strcpy(buffer, "C:\\WINDOWS\\SYSTEM32");
  return 19;
}

uint32_t fake_search_path(const char *name, uint32_t size, char *buffer, char **file_part) {
  EXPECT_EQ(size, 261u);
  EXPECT_NE(file_part, nullptr);
  t.searches.push_back(name);
  for (int i = 0; i < 14; ++i)
    if (std::strcmp(name, kLibraries[i]) == 0 && (w.missing & (1u << i))) return 0;
  std::string found = std::string("C:\\WINDOWS\\SYSTEM32\\") + name;
  std::strcpy(buffer, found.c_str());
  *file_part = buffer + 20;
  return static_cast<uint32_t>(found.size());
}

int fake_compare(const char *a, const char *b) { return std::strcmp(a, b); }

uint32_t fake_module_file_name(char *buffer, uint32_t size) {
  EXPECT_EQ(size, 260u);
  if (!w.module) return 0;
  if (w.module_cut_short || std::strlen(w.module) >= size) {  // as GetModuleFileNameA does when the name does not fit
    std::memset(buffer, 'x', size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::strcpy(buffer, w.module);
  return static_cast<uint32_t>(std::strlen(w.module));
}

int fake_start_process(const char *application, char *command_line, uint32_t flags,
                       const launcher_startup_info *startup) {
  ++t.start_calls;
  t.application = application ? application : "(null)";
  t.command_line = command_line;
  t.flags = flags;
  std::memcpy(t.startup, startup, sizeof t.startup);
  std::memset(command_line, '?', std::strlen(command_line));  // CreateProcessA may do so
  return w.start_ok;
}

void fake_message_box(const char *text, const char *caption, uint32_t style) {
  t.boxes.push_back(std::string(caption) + "|" + std::to_string(style) + "|" + text);
}

const launcher_win32 kFakes = {fake_system_directory, fake_search_path,   fake_compare,
                               fake_module_file_name, fake_start_process, fake_message_box};

int run(const world &setup, const char *command_line) {
  w = setup;
  t = trace();
  return launcher_run(&kFakes, command_line);
}

// Caption "Setup Failed", MB_ICONWARNING (0x30) with MB_OK (0).
std::string box(const std::string &text) { return "Setup Failed|48|" + text; }

std::vector<std::string> first_libraries(int count) {
  return std::vector<std::string>(kLibraries, kLibraries + count);
}

// The start-up record the second stage gets, by byte offset in STARTUPINFOA: cb = 68,
// dwFlags (offset 44) = STARTF_USESHOWWINDOW, wShowWindow (offset 48) = SW_SHOWMAXIMIZED, rest zero.
std::vector<unsigned char> expected_startup() {
  std::vector<unsigned char> bytes(68, 0);
  bytes[0] = 68;
  bytes[44] = 1;
  bytes[48] = 3;
  return bytes;
}

struct exit_case {
  std::string name;
  world setup;
  int code;
  std::string message;  // empty: no message box
  int searches;         // how many libraries were searched, in table order
  bool start_tried;
};

std::vector<exit_case> exit_cases() {
  std::vector<exit_case> cases;
  world none_missing;
  {
    world s;
    s.system_dir = false;
    s.missing = 0x3fff;  // would fail later too; the first check decides
    cases.push_back({"no system directory", s, 1, "Unable to locate system directory!", 0, false});
  }
  for (int i = 0; i < 14; ++i) {
    std::string text = std::string("Unable to locate ") + kLibraries[i] +
                       (i < 2 ? ". Please install MAPI first." : ".");
    world alone = none_missing;
    alone.missing = 1u << i;
    cases.push_back({std::string(kLibraries[i]) + " missing", alone, i + 2, text, i + 1, false});
    world with_later = none_missing;
    with_later.missing = 0x3fffu & ~((1u << i) - 1);  // this one and every later one
    cases.push_back({std::string(kLibraries[i]) + " and later missing", with_later, i + 2, text,
                     i + 1, false});
  }
  {
    world s;
    s.missing = (1u << 0) | (1u << 3);  // MAPI32.DLL and USER32.DLL: only the first is reported
    cases.push_back({"MAPI32 and USER32 missing", s, 2,
                     "Unable to locate MAPI32.DLL. Please install MAPI first.", 1, false});
  }
  {
    world s;
    s.start_ok = false;
    cases.push_back({"start fails", s, 16, "Unable to run BOOTSTG.BIN.", 14, true});
  }
  cases.push_back({"started", none_missing, 0, "", 14, true});
  {
    world s;
    s.module = nullptr;
    cases.push_back({"own file name unknown", s, 16, "Unable to run BOOTSTG.BIN.", 14, false});
  }
  {
    world s;
    s.module_cut_short = true;
    cases.push_back({"own file name cut short", s, 16, "Unable to run BOOTSTG.BIN.", 14, false});
  }
  {
    world s;
    s.module = "setup_launcher.exe";
    cases.push_back({"own file name without folder", s, 16, "Unable to run BOOTSTG.BIN.", 14, false});
  }
  {
    static const std::string deep = "C:\\" + std::string(240, 'd') + "\\setup_launcher.exe";
    world s;
    s.module = deep.c_str();  // the folder fits, the folder plus BOOTSTG.BIN does not
    cases.push_back({"folder too long for BOOTSTG.BIN", s, 16, "Unable to run BOOTSTG.BIN.", 14, false});
  }
  return cases;
}

const std::string kLongArgument(3000, 'A');
const char *const kCommandLines[] = {
    "", "/?", "BOOTSTG.BIN", "C:\\evil.exe /x", "%s%s%s%n", kLongArgument.c_str(),
};

TEST(LauncherTest, EveryExitPath) {
  for (const exit_case &c : exit_cases()) {
    SCOPED_TRACE(c.name);
    trace first;
    for (const char *command_line : kCommandLines) {
      SCOPED_TRACE("command line \"" + std::string(command_line).substr(0, 20) + "\"");
      EXPECT_EQ(run(c.setup, command_line), c.code);
      EXPECT_EQ(t.system_dir_calls, 1);
      EXPECT_EQ(t.searches, first_libraries(c.searches));
      EXPECT_EQ(t.start_calls, c.start_tried ? 1 : 0);
      if (c.message.empty())
        EXPECT_TRUE(t.boxes.empty());
      else
        EXPECT_EQ(t.boxes, std::vector<std::string>{box(c.message)});
      if (command_line == kCommandLines[0]) {
        first = t;
        continue;
      }
      // Arguments change nothing: the same calls with the same values.
      EXPECT_EQ(t.application, first.application);
      EXPECT_EQ(t.command_line, first.command_line);
      EXPECT_EQ(t.flags, first.flags);
      EXPECT_EQ(std::memcmp(t.startup, first.startup, sizeof t.startup), 0);
      EXPECT_EQ(t.boxes, first.boxes);
    }
  }
}

TEST(LauncherTest, StartsSecondStageBesideItselfMaximizedInNewGroup) {
  struct {
    const char *module;
    const char *application;
  } const places[] = {
      {"C:\\Setup\\setup_launcher.exe", "C:\\Setup\\BOOTSTG.BIN"},
      {"D:\\setup_launcher.exe", "D:\\BOOTSTG.BIN"},
      {"\\\\server\\share\\disk1\\SETUP.EXE", "\\\\server\\share\\disk1\\BOOTSTG.BIN"},
  };
  for (const auto &p : places) {
    SCOPED_TRACE(p.module);
    world s;
    s.module = p.module;
    ASSERT_EQ(run(s, ""), 0);
    EXPECT_EQ(t.application, p.application);  // by absolute name, never by search
    EXPECT_EQ(t.command_line, "BOOTSTG.BIN");
    EXPECT_EQ(t.flags, 0x00000200u | 0x00000020u);  // CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS
    EXPECT_EQ(std::vector<unsigned char>(t.startup, t.startup + sizeof t.startup), expected_startup());
    EXPECT_TRUE(t.boxes.empty());
  }
}

}  // namespace
