// background_sync.cpp - the sync thread of a file written while the conversion runs (Linux).
#include "background_sync.h"

#if defined(__linux__)
#include <errno.h>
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
    int error;             // the failed pass's errno (it ends the passes): the thread's, read after the join
    uint32_t passes, fail_pass;
};

static void* run(void* arg)
{
    BackgroundSync* s = (BackgroundSync*)arg;
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (!s->asked && !s->stopping) pthread_cond_wait(&s->wake, &s->lock);
        if (!s->asked || s->error) break;  // stopped with nothing asked, or a pass failed: no more
        s->asked = false;
        pthread_mutex_unlock(&s->lock);
        int r;
        do r = fdatasync(s->fd);
        while (r != 0 && errno == EINTR);
        int e = r != 0 ? errno : ++s->passes == s->fail_pass ? EIO : 0;
        // A file that cannot be synced (EINVAL, EROFS) is left to the sync at the end, as it is there.
        if (e && e != EINVAL && e != EROFS) s->error = e;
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

void background_sync_ask(BackgroundSync* s)
{
    pthread_mutex_lock(&s->lock);
    s->asked = true;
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
void background_sync_ask(BackgroundSync*) {}
int background_sync_stop(BackgroundSync*) { return 0; }
#endif
