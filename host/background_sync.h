// background_sync.h - a thread that hands a file's data to the device while the conversion goes on
// writing it: it starts the device write of each range written (sync_file_range, without waiting)
// and now and then has the system put what the file holds on the device (fdatasync), so that the
// writer never waits for either, the device's cache flush overlaps the writing, and the sync before
// the rename has only the last few megabytes left to wait for. Linux only; elsewhere no thread is
// started and the sync at the end does all of it.
#pragma once
#include <stdint.h>

struct BackgroundSync;

// Starts the thread for fd (which must stay open until background_sync_stop); null where there
// is none (another system, or the thread could not be made). fail_pass: the Nth pass reports EIO
// (a test hook; 0 = never).
BackgroundSync* background_sync_start(int fd, uint32_t fail_pass);
// Asks for the device write of the file's bytes below written (those asked before are under way
// already) and, when pass is true, for one more pass over what the file holds then; returns at
// once, without a call to the system while the thread is busy.
void background_sync_ask(BackgroundSync* s, uint32_t written, bool pass);
// Waits for the pass under way and one asked since (so that every pass asked is made; device
// writes not yet started are left to the caller's sync), ends the thread and frees s. Returns the
// errno of the pass that failed, or 0.
int background_sync_stop(BackgroundSync* s);
