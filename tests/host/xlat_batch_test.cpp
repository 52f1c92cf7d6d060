// xlat_batch_test.cpp - xlat convert --outdir: a tree of files converted in parallel, each in a
// process of its own, with a report that an independent JSON reader (Python's) reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "test_support.h"

namespace {

// XLAT_TEST_BIN_DIR has to expand to a string literal, since the compiler joins it to "/xlat". The
// tests put this path unquoted into shell command lines, so it must not hold spaces or other
// characters the shell acts on.
const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";
const std::string k_corpus = XLAT_CORPUS_DIR;

struct Row {
    std::string input, output, filter, format, reason;
    // The -1 values mark a row that was never filled in. Tests look rows up with operator[], which
    // adds a default Row for an input the report lacks; its exit of -1 then fails the checks for
    // 0, 1 or 3.
    int exit = -1;
    long long bytes_out = -1;
};

// The report's lines as Python's json module reads them; names back to their bytes.
std::vector<Row> read_report(const std::string& path)
{
    // Names in the report may hold quotes and newlines, so the script ends each record with 0x1e
    // and parts its fields with 0x1f instead of printing lines. It accepts exactly nine keys,
    // passes on seven, and writes null as an empty field. Using surrogateescape for both reading
    // and writing brings a byte such as 0xe9 back unchanged.
    std::string out;
    int rc = run_command("python3 -c '"
                         "import json, sys\n"
                         "for l in open(sys.argv[1], encoding=\"utf-8\", errors=\"surrogateescape\"):\n"
                         "    o = json.loads(l)\n"
                         "    assert sorted(o) == sorted([\"input\", \"output\", \"filter\", \"format\", \"exit\", "
                         "\"reason\", \"seconds\", \"bytes_in\", \"bytes_out\"]), o\n"
                         "    f = [o[k] for k in (\"input\", \"output\", \"filter\", \"format\", \"exit\", \"reason\", "
                         "\"bytes_out\")]\n"
                         "    sys.stdout.buffer.write(b\"\\x1f\".join(b\"\" if v is None else str(v).encode(\"utf-8\", "
                         "\"surrogateescape\") for v in f) + b\"\\x1e\")\n"
                         "' " +
                             path,
                         &out);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns one.
    // Parsing goes on with whatever the script wrote before it failed.
    EXPECT_EQ(rc, 0) << "the report is not JSON Lines: " << read_file(path);
    std::vector<Row> rows;
    size_t at = 0;
    for (size_t end; (end = out.find('\x1e', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> f;
        std::string rec = out.substr(at, end - at);
        // The loop has no end condition, so that the last field is pushed before the break, even
        // when it is empty: "a", 0x1f, 0x1f, "b" gives "a", "", "b". A null bytes_out therefore
        // still counts as the seventh field.
        for (size_t p = 0, q;; p = q + 1) {
            q = rec.find('\x1f', p);
            f.push_back(rec.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
        }
        if (f.size() != 7) {
            ADD_FAILURE() << "bad record " << rec;
            continue;
        }
        Row r;
        // The indexes follow the order of the list f in the Python script; a change to one needs
        // the same change in the other.
        r.input = f[0], r.output = f[1], r.filter = f[2], r.format = f[3], r.reason = f[5];
        r.exit = atoi(f[4].c_str());
        r.bytes_out = atoll(f[6].c_str());
        rows.push_back(r);
    }
    return rows;
}

std::map<std::string, Row> by_input(const std::vector<Row>& rows)
{
    // A later row replaces an earlier one for the same input, so the size of the map counts
    // distinct inputs. Tests that care about repeated rows work on the vector instead.
    std::map<std::string, Row> m;
    for (const Row& r : rows) m[r.input] = r;
    return m;
}

// Files (not folders) below dir, found by find(1) and separated by NUL.
std::set<std::string> files_below(const std::string& dir)
{
    std::string out;
    // With && a failed cd leaves the set empty, where find would otherwise list the current
    // folder.
    run_command("cd " + dir + " && find . -type f -print0", &out);
    std::set<std::string> files;
    // find prints "./" before each name, and at + 2 drops it: for "./a.txt" at is 0 and end is 7,
    // so substr(2, 5) gives "a.txt". Names thus come out relative to dir, ready to compare with
    // expected ones.
    for (size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1)
        files.insert(out.substr(at + 2, end - at - 2));
    return files;
}

// The path stands in single quotes, so it may hold spaces but no single quote. With -p, parents
// are made too and a folder that exists is no error.
void make_dir(const std::string& path) { run_command("mkdir -p '" + path + "'"); }

void copy(const std::string& corpus_file, const std::string& to)
{
    write_file(to, read_file(k_corpus + "/" + corpus_file));
}

// A tree of real files of several formats, files no filter reads, a link out of the tree, names
// with a quote, a newline and a byte that is not UTF-8, and two inputs that would take one name.
TEST(XlatBatch, MixedTreeConvertsEveryReadableFileWithTheFilterTheReportNames)
{
    std::string d = scratch_dir("xlat-batch-mixed"), t = d + "/tree";
    for (const char* sub : {"/rtf", "/wp/deeper", "/ws", "/foreign"}) make_dir(t + sub);
    struct Readable {
        const char* corpus;
        const char* at;
        const char* filter;
    } readable[] = {
        {"rtf/testRTF.rtf", "rtf/a.rtf", "rtf_import"},
        {"wordperfect6/header_footer.wpd", "rtf/a.wpd", "wordperfect6_import"},  // a.txt is a.rtf's
        {"wordperfect51/testWordPerfect_51_52.doc", "wp/deeper/old.doc", "wordperfect5_import"},
        {"wordstar/SAMPLE.WS", "ws/SAMPLE.WS", "wordstar_import"},
        {"amipro/testAmiPro30.sam", "memo.sam", "amipro_import"},
        {"write/testWindowsWrite.wri", "note\"with quote\nand newline.wri", "write_import"},
        {"rtf/testRTF.rtf", "caf\xe9.rtf", "rtf_import"},
    };
    for (const Readable& r : readable) copy(r.corpus, t + "/" + r.at);
    struct Foreign {
        const char* at;
        std::string bytes;
        const char* reason;
    } foreign[] = {
        {"foreign/report.pdf", "%PDF-1.4\n%\xe2\xe3\n1 0 obj\n", "PDF"},
        {"foreign/empty.doc", "", "empty"},
        {"foreign/picture.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "PNG"},
    };
    for (const Foreign& f : foreign) write_file(t + "/" + f.at, f.bytes);
    // The link leads to a file outside the tree. It must exist before the run, because the row
    // count below includes it.
    ASSERT_EQ(symlink("/etc/passwd", (t + "/foreign/passwd").c_str()), 0);

    std::string out;
    // Standard error is joined to the output so that the reasons in the report can be compared
    // with the messages xlat printed.
    int rc = run_command(k_xlat + " convert --to plain_text_export --outdir " + d + "/out -r -j 4 --report " + d +
                             "/report.jsonl " + t + " 2>&1",
                         &out);
    // Inputs that cannot be converted make the whole batch exit with 1, although the readable ones
    // are converted.
    EXPECT_EQ(rc, 1) << out;
    std::map<std::string, Row> rows = by_input(read_report(d + "/report.jsonl"));
    // 7 readable files, 3 foreign ones and the link make 11 rows. The count has to be checked
    // before the lookups below, as operator[] would add missing inputs to the map.
    EXPECT_EQ(rows.size(), sizeof readable / sizeof readable[0] + sizeof foreign / sizeof foreign[0] + 1);
    std::set<std::string> expected_outputs;
    for (const Readable& r : readable) {
        const Row& row = rows[t + "/" + r.at];
        SCOPED_TRACE(r.at);
        // Exit 3 also means that an output was written, but that something, such as a picture, was
        // left out of it.
        EXPECT_TRUE(row.exit == 0 || row.exit == 3) << row.reason;
        EXPECT_EQ(row.filter, r.filter);
        // This has to stop the test on an empty name: the substr below starts at d.size() + 5, the
        // length of d and "/out/", and would throw on a shorter string.
        ASSERT_FALSE(row.output.empty());
        EXPECT_EQ(row.output.compare(0, d.size() + 5, d + "/out/"), 0) << row.output;
        expected_outputs.insert(row.output.substr(d.size() + 5));
        // The same bytes as one conversion with the filter and format the report names.
        std::string from = row.filter + (row.format.empty() ? "" : ":" + row.format);
        std::string quoted_in = "'" + t + "/" + r.at + "'";
        // single.txt lies beside the out folder and not in it, so it does not show up in the final
        // listing.
        run_command(k_xlat + " convert --from " + from + " --to plain_text_export " + quoted_in + " " + d +
                        "/single.txt 2>/dev/null");
        EXPECT_EQ(read_file(row.output), read_file(d + "/single.txt"));
        EXPECT_EQ(row.bytes_out, (long long)read_file(row.output).size());
    }
    for (const Foreign& f : foreign) {
        const Row& row = rows[t + "/" + f.at];
        EXPECT_EQ(row.exit, 1) << f.at;
        EXPECT_TRUE(row.output.empty()) << f.at;
        EXPECT_NE(row.reason.find(f.reason), std::string::npos) << row.reason;
        EXPECT_NE(out.find(row.reason), std::string::npos) << "the reason is what xlat printed";
    }
    EXPECT_NE(rows[t + "/foreign/passwd"].reason.find("link"), std::string::npos);
    // The extension replaced, the second of two inputs of one name keeping its own before it,
    // the tree's folders kept; nothing else written, nothing partial left.
    for (const char* name : {"rtf/a.txt", "rtf/a.wpd.txt", "wp/deeper/old.txt", "ws/SAMPLE.txt", "memo.txt",
                             "note\"with quote\nand newline.txt", "caf\xe9.txt"})
        EXPECT_EQ(expected_outputs.count(name), 1u) << name;
    // Equality of the sets works both ways: a stray file in the folder fails it, and so does an
    // output that the report names but that is not there.
    EXPECT_EQ(files_below(d + "/out"), expected_outputs);
}

// Two shards take every file of the tree once; their reports concatenate into the whole.
TEST(XlatBatch, TwoShardsCoverTheTreeOnce)
{
    std::string d = scratch_dir("xlat-batch-shards"), t = d + "/tree";
    std::set<std::string> all;
    for (int i = 0; i < 12; i++) {
        // The two remainders spread the files over four folders: doc0 lies in the tree itself,
        // doc1 in a/b, doc3 in b and doc4 in a.
        std::string rel = std::string(i % 3 ? "a/" : "") + (i % 4 ? "b/" : "") + "doc" + std::to_string(i) + ".rtf";
        // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the substring
        // is empty and the tree folder itself is made.
        make_dir(t + "/" + rel.substr(0, rel.rfind('/') + 1));
        write_file(t + "/" + rel, "{\\rtf1 text " + std::to_string(i) + "\\par}");
        all.insert(t + "/" + rel);
    }
    std::string convert = k_xlat + " convert --to rtf_export -r -j 2 --outdir " + d + "/out " + t;
    for (const char* k : {"1", "2"})
        ASSERT_EQ(run_command(convert + " --shard " + k + "/2 --report " + d + "/shard" + k + ".jsonl"), 0) << k;
    std::vector<Row> one = read_report(d + "/shard1.jsonl"), two = read_report(d + "/shard2.jsonl");
    // One shard taking all 12 files would pass the comparison below, so each must have taken at
    // least one.
    EXPECT_FALSE(one.empty());
    EXPECT_FALSE(two.empty());
    // A multiset keeps repeats: a file converted by both shards would make 13 entries against the
    // 12 expected, where a set would hide it.
    std::multiset<std::string> inputs;
    for (const std::vector<Row>* rows : {&one, &two})
        for (const Row& r : *rows) inputs.insert(r.input);
    EXPECT_EQ(inputs, std::multiset<std::string>(all.begin(), all.end()));
    EXPECT_EQ(files_below(d + "/out").size(), all.size());
}

// --resume converts what the report does not show converted, or whose output is gone.
TEST(XlatBatch, ResumeSkipsWhatTheReportShowsConverted)
{
    std::string d = scratch_dir("xlat-batch-resume"), t = d + "/tree";
    make_dir(t);
    for (const char* n : {"one", "two", "three"}) write_file(t + "/" + n + ".rtf", std::string("{\\rtf1 ") + n + "}");
    // PDF bytes under an RTF name make this input fail in both runs, which is why both exit with 1
    // and why --resume tries it again.
    write_file(t + "/four.rtf", "%PDF-1.4\n");
    std::string convert = k_xlat + " convert --to plain_text_export -r --outdir " + d + "/out --report " + d + "/r.jsonl " + t;
    ASSERT_EQ(run_command(convert + " 2>/dev/null"), 1);
    EXPECT_EQ(read_report(d + "/r.jsonl").size(), 4u);
    // The report still shows two.rtf as converted; only the missing output can make the second run
    // take it up again.
    unlink((d + "/out/two.txt").c_str());
    EXPECT_EQ(run_command(convert + " --resume 2>/dev/null"), 1);
    std::vector<Row> rows = read_report(d + "/r.jsonl");
    // The resumed run appends to the report: 4 rows from the first run and 2 new ones. Rows 4 and
    // 5 are compared as a set, so their order does not matter.
    ASSERT_EQ(rows.size(), 6u);
    std::set<std::string> again = {rows[4].input, rows[5].input};
    EXPECT_EQ(again, (std::set<std::string>{t + "/two.rtf", t + "/four.rtf"}));
    EXPECT_NE(read_file(d + "/out/two.txt").find("two"), std::string::npos);
}

// One file that hangs its filter and one that crashes it: each is its own failure, reported, and
// the rest of the batch converts; nothing partial is left.
TEST(XlatBatch, HangingAndCrashingInputsAreReportedAndTheBatchFinishes)
{
    std::string d = scratch_dir("xlat-batch-faults"), t = d + "/tree";
    make_dir(t);
    write_file(t + "/good.tok", "TK_TEXT \"Kept text\"\nTK_HARD_RETURN\n");
    write_file(t + "/hangs.tok", "TK_TEXT \"x\"\n!hang\n");
    write_file(t + "/crashes.tok", "TK_TEXT \"x\"\n!crash\n");
    std::string out;
    time_t started = time(nullptr);
    int rc = run_command(k_xlat + " convert --from token_script --to rtf_export -r -j 3 --timeout 3 --outdir " + d +
                             "/out --report " + d + "/r.jsonl " + t + " 2>&1",
                         &out);
    EXPECT_EQ(rc, 1) << out;
    // The hanging file should cost about the 3 seconds of --timeout; the rest up to 12 is room for
    // a slow machine.
    EXPECT_LT(time(nullptr) - started, 12);
    std::map<std::string, Row> rows = by_input(read_report(d + "/r.jsonl"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[t + "/good.tok"].exit, 0);
    EXPECT_EQ(rows[t + "/hangs.tok"].exit, 1);
    // The 3 in this text comes from --timeout 3 above, so the two change together.
    EXPECT_NE(rows[t + "/hangs.tok"].reason.find("stopped after 3 s"), std::string::npos) << out;
    EXPECT_EQ(rows[t + "/crashes.tok"].exit, 1);
    EXPECT_NE(rows[t + "/crashes.tok"].reason.find("crashed"), std::string::npos) << out;
    EXPECT_EQ(files_below(d + "/out"), (std::set<std::string>{"good.rtf"}));
}

// Ctrl-C stops the conversions under way: no partial output, a report of what finished, and the
// batch ends by the signal.
TEST(XlatBatch, InterruptLeavesNoPartialOutputAndATrueReport)
{
    std::string d = scratch_dir("xlat-batch-interrupt"), t = d + "/tree";
    make_dir(t);
    // With -j 1 this file has to be converted before the ones that hang, and its name sorts first.
    // Otherwise the wait below would last until their 30-second timeouts.
    write_file(t + "/a-good.tok", "TK_TEXT \"Kept text\"\nTK_HARD_RETURN\n");
    for (const char* n : {"/b.tok", "/c.tok", "/d.tok"}) write_file(t + n, "TK_TEXT \"x\"\n!hang\n");
    std::string out;
    // The shell waits until the report names a-good, which shows that rows are written while the
    // batch runs, then gives the next conversion 0.3 seconds to get under way. The last echo
    // prints the only output captured, the exit status of xlat.
    run_command(k_xlat + " convert --from token_script --to rtf_export -r -j 1 --timeout 30 --outdir " + d +
                    "/out --report " + d + "/r.jsonl " + t + " 2>/dev/null & pid=$!; " +
                    "while ! grep -q a-good " + d + "/r.jsonl 2>/dev/null; do sleep 0.1; done; sleep 0.3; " +
                    "kill -INT $pid; wait $pid; echo $?",
                &out);
    // 130 is 128 + 2, the shell's status for a process ended by SIGINT.
    EXPECT_EQ(out, "130\n");
    std::vector<Row> rows = read_report(d + "/r.jsonl");
    // Neither the conversion that was stopped nor the inputs not yet started get a row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].input, t + "/a-good.tok");
    std::string listing;
    // ls -A also lists names that begin with a dot, so a hidden temporary file would show.
    run_command("ls -A " + d + "/out", &listing);
    EXPECT_EQ(listing, "a-good.rtf\n");
}

// An input is never an output: with the output folder the input's own, a.rtf to RTF is a.rtf.rtf.
TEST(XlatBatch, AnInputIsNeverOverwritten)
{
    std::string d = scratch_dir("xlat-batch-inplace");
    write_file(d + "/a.rtf", "{\\rtf1 first}");
    // Success is asserted first, since a run that refused to convert would leave a.rtf unchanged
    // too.
    ASSERT_EQ(run_command(k_xlat + " convert --to rtf_export --from auto --outdir " + d + " " + d + "/a.rtf 2>&1"), 0);
    EXPECT_EQ(read_file(d + "/a.rtf"), "{\\rtf1 first}");
    EXPECT_TRUE(file_exists(d + "/a.rtf.rtf"));
}

// Usage errors exit with 2, which keeps them apart from the 1 of a batch with failed inputs. The
// input x.rtf exists, so a refusal cannot come from a missing file.
TEST(XlatBatch, BadUsageIsRefused)
{
    std::string d = scratch_dir("xlat-batch-usage");
    make_dir(d + "/tree");
    write_file(d + "/tree/x.rtf", "{\\rtf1 x}");
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--to rtf_export --outdir DIR/out DIR/tree", "-r converts the files in it"},
        {"--to rtf_export --outdir DIR/out --resume DIR/tree/x.rtf", "--resume needs --report FILE"},
        {"--to rtf_export --outdir DIR/out --shard 3/2 DIR/tree/x.rtf", "--shard needs K/N"},
        {"--to rtf_export --outdir DIR/out -j 0 DIR/tree/x.rtf", "-j needs"},
        {"--outdir DIR/out DIR/tree/x.rtf", "needs --to EXPORT"},
        {"--to rtf_export --outdir DIR/out -", "standard input"},
        {"--to rtf_export --outdir DIR/out", "needs INPUT"},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        // Each pass searches from the start again, so the loop ends only if the scratch path
        // itself does not contain "DIR".
        for (size_t at; (at = args.find("DIR")) != std::string::npos;) args.replace(at, 3, d);
        std::string out;
        EXPECT_EQ(run_command(k_xlat + " convert " + args + " 2>&1", &out), 2) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
    }
}

// GNU parallel runs the shards (here on this machine, as it would with --sshlogin) and gathers the
// reports each writes on its standard output.
TEST(XlatBatch, GnuParallelRunsTheShards)
{
    if (run_command("parallel --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
    std::string d = scratch_dir("xlat-batch-parallel"), t = d + "/tree";
    make_dir(t);
    for (int i = 0; i < 9; i++) write_file(t + "/f" + std::to_string(i) + ".rtf", "{\\rtf1 text}");
    // The -j 3 belongs to parallel and the -j 1 to xlat, so three shards run at once with one
    // conversion each. parallel puts 1, 2 and 3 in place of {} and keeps each job's output
    // together, so report lines do not mix. Its status is 0 only if no job failed.
    ASSERT_EQ(run_command("parallel --will-cite -j 3 " + k_xlat + " convert --to plain_text_export -r -j 1 --outdir " +
                          d + "/out --report - --shard {}/3 " + t + " ::: 1 2 3 > " + d + "/all.jsonl"),
              0);
    std::multiset<std::string> inputs;
    for (const Row& r : read_report(d + "/all.jsonl")) inputs.insert(r.input);
    // Nine rows here and nine distinct names in the next check together mean that no file was
    // missed or taken twice.
    EXPECT_EQ(inputs.size(), 9u);
    EXPECT_EQ(std::set<std::string>(inputs.begin(), inputs.end()).size(), 9u);
}

}  // namespace
