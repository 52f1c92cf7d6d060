// batch_inputs.cpp - the files of a batch: inputs and walked folders, their output names, shards.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "batch.h"

typedef std::pair<dev_t, ino_t> FileId;

static std::string joined(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The last name of a path, trailing slashes aside.
static std::string last_name(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Walk {
    const std::set<FileId>* skip;  // the output folder and the report
    std::vector<BatchItem>* items;
    std::set<FileId> seen;         // folders entered, against loops through bind mounts
};

// Walks a folder below root. Entries are taken by lstat: a link is reported, never followed, so
// that no walked path leads out of the tree; "." and ".." are never names, so none climbs out.
static void walk(Walk* w, const std::string& root, const std::string& relative)
{
    std::string dir = relative.empty() ? root : joined(root, relative);
    DIR* d = opendir(dir.c_str());
    if (!d) {
        BatchItem it;
        it.input = dir;
        it.relative = relative;
        it.refusal = "xlat: " + dir + ": cannot read the folder: " + strerror(errno);
        w->items->push_back(it);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string rel = relative.empty() ? n : relative + "/" + n;
        std::string path = joined(root, rel);
        struct stat sb;
        if (lstat(path.c_str(), &sb) != 0) continue;  // gone since the folder was read
        FileId id(sb.st_dev, sb.st_ino);
        if (w->skip->count(id)) continue;
        if (S_ISDIR(sb.st_mode)) {
            if (w->seen.insert(id).second) walk(w, root, rel);
            continue;
        }
        BatchItem it;
        it.input = path;
        it.relative = rel;
        it.bytes = (uint64_t)sb.st_size;
        if (S_ISLNK(sb.st_mode))
            it.refusal = "xlat: " + path + ": a symbolic link: a folder walk does not follow links (name its target)";
        else if (!S_ISREG(sb.st_mode))
            it.refusal = "xlat: " + path + ": not a regular file";
        w->items->push_back(it);
    }
}

bool batch_collect(const std::vector<std::string>& inputs, const BatchOptions& opt, std::vector<BatchItem>* items,
                   bool* usage)
{
    *usage = false;
    std::set<FileId> skip;
    struct stat sb;
    if (stat(opt.outdir.c_str(), &sb) == 0) skip.insert(FileId(sb.st_dev, sb.st_ino));
    if (!opt.report.empty() && opt.report != "-" && stat(opt.report.c_str(), &sb) == 0)
        skip.insert(FileId(sb.st_dev, sb.st_ino));
    std::vector<BatchItem> all;
    for (const std::string& in : inputs) {
        if (stat(in.c_str(), &sb) != 0) {
            fprintf(stderr, "xlat: %s: %s\n", in.c_str(), strerror(errno));
            return false;
        }
        if (S_ISDIR(sb.st_mode)) {
            if (!opt.recursive) {
                fprintf(stderr, "xlat: %s is a folder: -r converts the files in it\nTry 'xlat --help'.\n", in.c_str());
                *usage = true;
                return false;
            }
            Walk w = {&skip, &all, {}};
            w.seen.insert(FileId(sb.st_dev, sb.st_ino));
            walk(&w, in, "");
            continue;
        }
        BatchItem it;
        it.input = in;
        it.relative = last_name(in);
        it.bytes = (uint64_t)sb.st_size;
        if (!S_ISREG(sb.st_mode)) it.refusal = "xlat: " + in + ": not a regular file";
        all.push_back(it);
    }
    // A file named twice (as itself and inside a folder, or by two names) is converted once.
    std::set<FileId> taken;
    for (BatchItem& it : all) {
        if (it.refusal.empty() && stat(it.input.c_str(), &sb) == 0 && !taken.insert(FileId(sb.st_dev, sb.st_ino)).second)
            continue;
        items->push_back(it);
    }
    return true;
}

static std::string folded(const std::string& s)
{
    std::string f = s;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return f;
}

// Outputs are named in the order of the inputs, before any shard is taken, so that every shard
// and every resumed run gives a file the same name. The first choice is the input's name with the
// export's extension in place of its own; a name already given (compared without case, as the
// file systems of Windows and macOS do) or an input itself takes the input's whole name and the
// extension, then a number before it.
void batch_name_outputs(const BatchOptions& opt, std::vector<BatchItem>* items)
{
    std::set<FileId> inputs;
    struct stat sb;
    for (const BatchItem& it : *items)
        if (it.refusal.empty() && stat(it.input.c_str(), &sb) == 0) inputs.insert(FileId(sb.st_dev, sb.st_ino));
    std::set<std::string> given;
    auto free_name = [&](const std::string& path) {
        if (given.count(folded(path))) return false;
        return !(stat(path.c_str(), &sb) == 0 && inputs.count(FileId(sb.st_dev, sb.st_ino)));
    };
    for (BatchItem& it : *items) {
        if (!it.refusal.empty()) continue;
        size_t slash = it.relative.rfind('/');
        std::string name = slash == std::string::npos ? it.relative : it.relative.substr(slash + 1);
        std::string folder = slash == std::string::npos ? "" : it.relative.substr(0, slash + 1);
        size_t dot = name.rfind('.');
        std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        std::string base = joined(opt.outdir, folder);
        std::string out = base + stem + opt.extension;
        if (!free_name(out)) out = base + name + opt.extension;
        for (unsigned k = 2; !free_name(out); k++) out = base + name + "." + std::to_string(k) + opt.extension;
        given.insert(folded(out));
        it.output = out;
    }
}

bool batch_in_shard(const std::string& relative, unsigned shard, unsigned shards)
{
    // FNV-1a, 64 bits: the same on every machine and build.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : relative) h = (h ^ c) * 1099511628211ull;
    return h % shards == shard - 1;
}

std::string batch_make_folders(const std::string& outdir, const std::string& output)
{
    size_t from = outdir.size();
    for (size_t at = output.find('/', from + 1); at != std::string::npos; at = output.find('/', at + 1)) {
        std::string dir = output.substr(0, at);
        if (dir.size() <= outdir.size()) continue;
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return "cannot create the folder " + dir + ": " + strerror(errno);
        // A folder of the output tree that is a link would lead the output out of it.
        struct stat sb;
        if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
            return dir + " is " + (lstat(dir.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode) ? "a link" : "not a folder") +
                   ": outputs are not written through it";
    }
    return "";
}
