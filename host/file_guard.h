// file_guard.h - the files a conversion reaches by name: their identities, the temporary target
// written before the real one is replaced, and companion files that filters open.
#pragma once
#include <stdint.h>

#include <string>

#include "engine_context.h"

FileId file_id_of_path(const std::string& path);  // follows links; unset when the file is missing
FileId file_id_of_fd(int fd);

// Creates the temporary target in the target's folder: an unpredictable short name, created
// exclusively without following links, with the existing target's permissions. Returns the
// descriptor, or -1 with *status set.
int temporary_target_create(const std::string& target, std::string* path, Status* status);

// ".xlat-HHHHHHHH-": how the names of a target's temporary files start (then the process id,
// random letters and ".partial"). Creating one first removes those that a killed process left.
std::string temporary_target_prefix(const std::string& target);
void temporary_target_sweep(const std::string& target);

// Random letters and digits for temporary names.
std::string temporary_name_part();

// While armed, SIGINT, SIGTERM and SIGHUP remove the temporary target (and the companions' temporary
// files, each armed in turn) before the process ends; disarm forgets them all.
void temporary_target_arm(const std::string& path);
void temporary_target_disarm();
// The copy of standard input, removed like a temporary target when xlat is interrupted.
void temporary_spool_arm(const std::string& path);
void temporary_spool_disarm();

// Records the conversion's folders (input's, output's) in ctx, for companion files.
void confine_to_folders(EngineContext* ctx, const std::string& input, const std::string& output);

// Opens a file a filter names, mode FILE_READ or FILE_WRITE: only inside the conversion's
// folders (compared by identity), never through a link that leaves them, never a file of
// ctx->protected_files for writing, never a non-regular file. Returns the descriptor or -1.
int companion_open(const char* name, uint16_t mode, Status* status);

// Opens an existing file for reading without blocking on a FIFO or device, and refuses what is
// not a regular file (*status HOST_OPEN_FAILED, *not_regular true). Returns the descriptor or -1.
int open_regular_for_reading(const std::string& path, Status* status, bool* not_regular);

// What OUTPUT names.
enum OutputKind { OUTPUT_STDOUT, OUTPUT_REPLACE, OUTPUT_IN_PLACE };
struct OutputTarget {
    OutputKind kind = OUTPUT_STDOUT;
    std::string path;       // the file replaced or written: a link's final target, not the link
    int fd = -1;
    bool existing = false;  // OUTPUT_REPLACE: the file exists (its owner and mode are kept)
};
// "-" is standard output; a character or block device or a FIFO is written in place; a link is
// followed to the file it names; a missing or writable regular file is replaced. A directory,
// a socket and a read-only file are refused (status, *message naming OUTPUT and the reason).
Status resolve_output_target(const std::string& output, OutputTarget* t, std::string* message);
// Opens an OUTPUT_IN_PLACE target for writing (a FIFO waits for its reader); -1 with *message.
int open_output_in_place(const OutputTarget& t, std::string* message);

// Companion files a filter writes by name are written under temporary names beside their place
// and put there only when the conversion succeeds (after the main output), or removed.
void companions_commit(EngineContext* ctx, std::string* failed);
// A companion whose writing failed when it was closed (error: errno or 0) is not put in place;
// companions_damaged names the first such one ("" when none) and gives its reason in *error.
void companion_failed(EngineContext* ctx, size_t index, int error);
std::string companions_damaged(const EngineContext* ctx, int* error);
void companions_discard(EngineContext* ctx);
