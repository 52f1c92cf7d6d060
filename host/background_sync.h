// background_sync.h - a thread that has the system put a file's data on the device (fdatasync)
// while the conversion goes on writing it: the device's cache flush then overlaps the writing, and
// the sync before the rename has only the last few megabytes left to wait for. Linux only;
// elsewhere no thread is started and the sync at the end does all of it.
#pragma once
#include <stdint.h>

struct BackgroundSync;

// Starts the thread for fd (which must stay open until background_sync_stop); null where there
// is none (another system, or the thread could not be made). fail_pass: the Nth pass reports EIO
// (a test hook; 0 = never).
BackgroundSync* background_sync_start(int fd, uint32_t fail_pass);
// Asks for one more pass over what the file holds now; returns at once.
void background_sync_ask(BackgroundSync* s);
// Waits for the pass under way and one asked since (so that every ask is covered by a pass), ends
// the thread and frees s. Returns the errno of the pass that failed, or 0.
int background_sync_stop(BackgroundSync* s);
