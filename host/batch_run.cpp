// batch_run.cpp - runs a batch: each conversion is xlat itself in a process of its own (its own
// process group, a time limit and a memory cap), so that a file that crashes or hangs its filter
// is that file's failure alone. The report gets a line as each file finishes, so that it is true
// for what finished whenever the batch ends.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>

#include "batch.h"
#include "program_path.h"

#if defined(__SANITIZE_ADDRESS__)
#define XLAT_NO_MEMORY_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define XLAT_NO_MEMORY_CAP 1
#endif
#endif

enum {
    EXIT_CONVERTED = 0, EXIT_FAILED = 1, EXIT_CONTENT_LOST = 3,
    STOP_GRACE_SECONDS = 2,     // after SIGTERM, the time a conversion has to remove its partial output
    CAPTURE_MAX = 64 * 1024,    // of a conversion's messages
};
// The address space each conversion may take: far above what any filter needs (a few MB), far
// below what would crowd out the other conversions.
static const rlim_t k_memory_cap = (rlim_t)1 << 30;

static volatile sig_atomic_t g_stop;  // the signal that asks the batch to stop
static int g_wake[2] = {-1, -1};      // a byte on each signal, so that the wait for output ends at once

static void on_signal(int sig)
{
    int saved = errno;
    if (sig != SIGCHLD) g_stop = sig;
    if (write(g_wake[1], "", 1) < 0) {
    }
    errno = saved;
}

static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Running {
    size_t item;
    pid_t pid;
    int out_fd, err_fd;  // the conversion's standard output (the filter it chose) and error
    std::string out, err;
    double started;
    double term_sent = 0;  // when SIGTERM went to it (a timeout or a stop); 0: not sent
    bool timed_out = false;
    bool killed = false;
};

static void drain(int* fd, std::string* into)
{
    char buf[4096];
    while (*fd >= 0) {
        ssize_t n = read(*fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            close(*fd);
            *fd = -1;
            return;
        }
        if (into->size() < CAPTURE_MAX) into->append(buf, (size_t)n);
    }
}

// Starts one conversion; false (with the reason) when the process cannot be made.
static bool start(const BatchOptions& opt, const BatchItem& it, size_t index, Running* r, std::string* why)
{
    std::vector<std::string> args = {"xlat", "convert"};
    args.insert(args.end(), opt.convert_args.begin(), opt.convert_args.end());
    args.push_back("--");
    args.push_back(it.input);
    args.push_back(it.output);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::string program = program_path();
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        close(out[0]), close(out[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *why = std::string("cannot start a conversion: ") + strerror(errno);
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        return false;
    }
    if (pid == 0) {
        // A group of its own: the terminal's Ctrl-C reaches the batch, which stops each conversion
        // so that it removes its partial output; a timeout stops the filter's helpers too.
        setpgid(0, 0);
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
#if !defined(XLAT_NO_MEMORY_CAP)
        struct rlimit rl = {k_memory_cap, k_memory_cap};
        setrlimit(RLIMIT_AS, &rl);
#endif
        // A crash is reported; a core file of each damaged input would fill the folder.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    setpgid(pid, pid);
    close(out[1]);
    close(err[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    r->item = index;
    r->pid = pid;
    r->out_fd = out[0];
    r->err_fd = err[0];
    r->started = now();
    return true;
}

// A conversion ended by a signal had no time to remove its partial outputs: they carry its process
// number in their names (.xlat-HASH-PID-RANDOM.partial, beside the output).
static void remove_partials(const std::string& output, pid_t pid)
{
    size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "." : output.substr(0, slash ? slash : 1);
    std::string mark = "-" + std::to_string((long)pid) + "-";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.compare(0, 6, ".xlat-") == 0 && n.size() > 14 && n.compare(n.size() - 8, 8, ".partial") == 0 &&
            n.find(mark, 6) != std::string::npos)
            unlink((dir + "/" + n).c_str());
    }
    closedir(d);
}

static bool write_line(int fd, const std::string& s)
{
    for (size_t done = 0; done < s.size();) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += (size_t)w;
    }
    return true;
}

struct Progress {
    bool shown;
    size_t total, done = 0, failed = 0;
    double started;
    bool on_line = false;

    void clear()
    {
        if (on_line) fputs("\r\033[K", stderr);
        on_line = false;
    }
    void show()
    {
        if (!shown) return;
        double spent = now() - started;
        double rate = spent > 0 ? done / spent : 0;
        double left = rate > 0 ? (total - done) / rate : 0;
        fprintf(stderr, "\r\033[Kxlat: %zu of %zu files, %.1f files/s, %d:%02d left, %zu failed", done, total, rate,
                (int)left / 60, (int)left % 60, failed);
        fflush(stderr);
        on_line = true;
    }
};

// The messages a conversion printed, trailing newline aside.
static std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

int batch_run(const BatchOptions& opt, std::vector<BatchItem>* items)
{
    // The report of the runs before, and the file this run adds to.
    std::map<std::string, BatchDone> before;
    if (opt.resume) {
        std::vector<BatchDone> done;
        batch_read_report(opt.report, &done);
        for (const BatchDone& d : done) before[d.input] = d;
    }
    int report_fd = -1;
    if (opt.report == "-") {
        report_fd = 1;
    } else if (!opt.report.empty()) {
        report_fd = open(opt.report.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (opt.resume ? O_APPEND : O_TRUNC), 0666);
        if (report_fd < 0) {
            fprintf(stderr, "xlat: cannot write the report %s: %s\n", opt.report.c_str(), strerror(errno));
            return EXIT_FAILED;
        }
    }

    // What this run converts: its shard, less what the report shows converted with its output there.
    std::vector<size_t> todo;
    bool any_failed = false, any_lost = false;
    for (size_t i = 0; i < items->size(); i++) {
        const BatchItem& it = (*items)[i];
        if (!batch_in_shard(it.relative, opt.shard, opt.shards)) continue;
        auto b = before.find(it.input);
        struct stat sb;
        if (b != before.end() && (b->second.exit == EXIT_CONVERTED || b->second.exit == EXIT_CONTENT_LOST) &&
            !b->second.output.empty() && stat(b->second.output.c_str(), &sb) == 0) {
            any_lost |= b->second.exit == EXIT_CONTENT_LOST;
            continue;
        }
        todo.push_back(i);
    }

    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "xlat: cannot start the batch: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    struct sigaction sa, old[4];
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    const int stop_signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
    for (int k = 0; k < 4; k++) sigaction(stop_signals[k], &sa, &old[k]);
    signal(SIGPIPE, SIG_IGN);
    setenv("XLAT_BATCH_CHILD", "1", 1);

    unsigned jobs = opt.jobs;
    if (!jobs) {
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        jobs = cores > 0 ? (unsigned)cores : 1;
    }
    Progress progress;
    progress.shown = isatty(2) != 0;
    progress.total = todo.size();
    progress.started = now();
    std::vector<Running> running;
    size_t next = 0, finished = 0;
    bool report_failed = false;

    auto record = [&](const BatchOutcome& o) {
        any_failed |= o.exit == EXIT_FAILED;
        any_lost |= o.exit == EXIT_CONTENT_LOST;
        progress.done++;
        finished++;
        if (o.exit == EXIT_FAILED) progress.failed++;
        if (!o.reason.empty()) {
            progress.clear();
            fprintf(stderr, "%s\n", o.reason.c_str());
        }
        if (report_fd >= 0 && !report_failed && !write_line(report_fd, batch_report_line(o))) {
            report_failed = true;
            progress.clear();
            fprintf(stderr, "xlat: cannot write the report %s: %s\n", opt.report.c_str(), strerror(errno));
        }
        progress.show();
    };

    while ((next < todo.size() && !g_stop) || !running.empty()) {
        while (!g_stop && next < todo.size() && running.size() < jobs) {
            const BatchItem& it = (*items)[todo[next]];
            BatchOutcome o;
            o.input = it.input;
            o.bytes_in = it.bytes;
            std::string why = it.refusal;
            if (why.empty()) {
                why = batch_make_folders(opt.outdir, it.output);
                if (why.empty()) {
                    Running r;
                    if (start(opt, it, todo[next], &r, &why)) running.push_back(r);
                }
                if (!why.empty()) why = "xlat: " + it.input + ": " + why;
            }
            next++;
            if (!why.empty()) {
                o.reason = why;
                record(o);
            }
        }
        if (running.empty()) continue;
        std::vector<struct pollfd> fds = {{g_wake[0], POLLIN, 0}};
        for (const Running& r : running) {
            if (r.out_fd >= 0) fds.push_back({r.out_fd, POLLIN, 0});
            if (r.err_fd >= 0) fds.push_back({r.err_fd, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 100);
        char sink[64];
        while (read(g_wake[0], sink, sizeof sink) > 0) {
        }
        double t = now();
        for (size_t k = 0; k < running.size();) {
            Running& r = running[k];
            drain(&r.out_fd, &r.out);
            drain(&r.err_fd, &r.err);
            if (g_stop && !r.term_sent) {
                kill(-r.pid, SIGTERM);
                r.term_sent = t;
            } else if (!r.term_sent && t - r.started > opt.timeout) {
                kill(-r.pid, SIGTERM);
                r.term_sent = t;
                r.timed_out = true;
            } else if (r.term_sent && !r.killed && t - r.term_sent > STOP_GRACE_SECONDS) {
                kill(-r.pid, SIGKILL);
                r.killed = true;
            }
            int status;
            pid_t w = waitpid(r.pid, &status, WNOHANG);
            if (w != r.pid) {
                k++;
                continue;
            }
            // Whatever the process left in its pipes (without waiting on a helper that holds them).
            drain(&r.out_fd, &r.out);
            drain(&r.err_fd, &r.err);
            for (int fd : {r.out_fd, r.err_fd})
                if (fd >= 0) close(fd);
            const BatchItem& it = (*items)[r.item];
            BatchOutcome o;
            o.input = it.input;
            o.bytes_in = it.bytes;
            o.seconds = t - r.started;
            char name[128];
            unsigned code = 0;
            if (sscanf(r.out.c_str(), "filter %127s %u", name, &code) >= 1) {
                o.filter = name;
                o.format = code;
            }
            o.reason = trimmed(r.err);
            bool interrupted = g_stop && WIFSIGNALED(status) && !r.timed_out;
            if (WIFEXITED(status)) {
                int c = WEXITSTATUS(status);
                o.exit = c == EXIT_CONVERTED || c == EXIT_CONTENT_LOST ? c : EXIT_FAILED;
                if (c == 126 && o.reason.empty()) o.reason = "xlat: " + it.input + ": cannot run " + program_path();
            } else {
                remove_partials(it.output, r.pid);
                std::string line = r.timed_out ? "stopped after " + std::to_string(opt.timeout) +
                                                     " s, the time a conversion may take (--timeout)"
                                               : std::string("the conversion crashed: ") + strsignal(WTERMSIG(status)) +
                                                     " (signal " + std::to_string(WTERMSIG(status)) + ")";
                o.reason += (o.reason.empty() ? "" : "\n") + ("xlat: " + it.input + ": " + line);
                o.exit = EXIT_FAILED;
            }
            if (o.exit != EXIT_FAILED) {
                struct stat sb;
                o.output = it.output;
                if (stat(it.output.c_str(), &sb) == 0) o.bytes_out = (uint64_t)sb.st_size;
            }
            if (!interrupted) record(o);
            running.erase(running.begin() + (long)k);
        }
    }
    progress.clear();
    if (progress.shown && progress.total) {
        progress.show();
        fputc('\n', stderr);
    }
    if (report_fd > 1) close(report_fd);
    for (int k = 0; k < 4; k++) sigaction(stop_signals[k], &old[k], nullptr);
    close(g_wake[0]);
    close(g_wake[1]);
    if (g_stop) {
        fprintf(stderr, "xlat: stopped: %zu of %zu files finished%s\n", finished, todo.size(),
                report_fd >= 0 ? ", and the report holds them" : "");
        // Ended by the signal, as the shell and a calling script expect.
        signal(g_stop, SIG_DFL);
        raise(g_stop);
        return EXIT_FAILED;
    }
    if (any_failed || report_failed) return EXIT_FAILED;
    return any_lost ? EXIT_CONTENT_LOST : EXIT_CONVERTED;
}
