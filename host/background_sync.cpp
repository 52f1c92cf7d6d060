// background_sync.cpp - the sync thread of a file written while the conversion runs (Linux).
#include "background_sync.h"

#if defined(__linux__)
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

enum { SYNC_STACK = 64 * 1024 };

struct BackgroundSync {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    int fd;
    bool asked, stopping;  // under lock
    uint32_t written;      // under lock: the device write of the bytes below this was asked for
    uint32_t handed;       // the thread's: the bytes below this were handed to the device
    bool ranges;           // the thread's: the system takes range writes of this file
    int error;             // the failed pass's errno (it ends the passes): the thread's, read after the join
    uint32_t passes, fail_pass;
};

// Starts the device write of the bytes from handed to to, without waiting for it. A file whose
// system refuses it gets no more: its passes (or the sync at the end) write it all.
static void hand_to_device(BackgroundSync* s, uint32_t to)
{
    if (to <= s->handed) return;
    if (s->ranges && sync_file_range(s->fd, s->handed, to - s->handed, SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != EINTR)
        s->ranges = false;
    s->handed = to;
}

static int pass(BackgroundSync* s)
{
    int r;
    do r = fdatasync(s->fd);
    while (r != 0 && errno == EINTR);
    int e = r != 0 ? errno : ++s->passes == s->fail_pass ? EIO : 0;
    // A file that cannot be synced (EINVAL, EROFS) is left to the sync at the end, as it is there.
    return e && e != EINVAL && e != EROFS ? e : 0;
}

static void* run(void* arg)
{
    BackgroundSync* s = (BackgroundSync*)arg;
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (!s->asked && s->written == s->handed && !s->stopping) pthread_cond_wait(&s->wake, &s->lock);
        // Stopped with no pass asked, or a pass failed: no more (the sync at the end writes the rest).
        if ((s->stopping && !s->asked) || s->error) break;
        bool asked = s->asked, stopping = s->stopping;
        uint32_t written = s->written;
        s->asked = false;
        pthread_mutex_unlock(&s->lock);
        if (!stopping) hand_to_device(s, written);  // else the pass writes it all
        if (asked) s->error = pass(s);
        pthread_mutex_lock(&s->lock);
    }
    pthread_mutex_unlock(&s->lock);
    return nullptr;
}

BackgroundSync* background_sync_start(int fd, uint32_t fail_pass)
{
    BackgroundSync* s = (BackgroundSync*)calloc(1, sizeof(BackgroundSync));
    if (!s) return nullptr;
    s->fd = fd;
    s->ranges = true;
    s->fail_pass = fail_pass;
    pthread_mutex_init(&s->lock, nullptr);
    pthread_cond_init(&s->wake, nullptr);
    // A small stack: the thread only waits and syncs (and a 32-bit process keeps its address space).
    pthread_attr_t attr;
    bool sized = pthread_attr_init(&attr) == 0;
    if (sized) pthread_attr_setstacksize(&attr, SYNC_STACK);
    int made = pthread_create(&s->thread, sized ? &attr : nullptr, run, s);
    if (sized) pthread_attr_destroy(&attr);
    if (made != 0) {
        pthread_cond_destroy(&s->wake);
        pthread_mutex_destroy(&s->lock);
        free(s);
        return nullptr;
    }
    return s;
}

void background_sync_ask(BackgroundSync* s, uint32_t written, bool pass)
{
    // The signal makes a call to the system only when the thread waits for work; a thread busy
    // with a write or a pass takes this at its next look.
    pthread_mutex_lock(&s->lock);
    if (written > s->written) s->written = written;
    if (pass) s->asked = true;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
}

int background_sync_stop(BackgroundSync* s)
{
    pthread_mutex_lock(&s->lock);
    s->stopping = true;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, nullptr);
    int e = s->error;
    pthread_cond_destroy(&s->wake);
    pthread_mutex_destroy(&s->lock);
    free(s);
    return e;
}
#else
BackgroundSync* background_sync_start(int, uint32_t) { return nullptr; }
void background_sync_ask(BackgroundSync*, uint32_t, bool) {}
int background_sync_stop(BackgroundSync*) { return 0; }
#endif
