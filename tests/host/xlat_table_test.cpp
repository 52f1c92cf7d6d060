// xlat_table_test.cpp - the xlat binary as a user meets it, one table of (arguments -> exit status,
// message, what became of the output): special targets, nonsense requests, messages that say why,
// losses that are reported, companion files and inputs that change while they are read.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>

#include "test_support.h"

namespace {

// The build passes both paths in as string literals. The commands change into a scratch folder
// first, so a relative path would no longer be found. The paths go into the shell line unquoted,
// so they must hold no spaces or shell characters.
const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";
const std::string k_corpus = XLAT_CORPUS_DIR;

// ANY checks nothing. UNCHANGED compares the file with its bytes from just before the command.
// MADE wants a non-empty file that differs from those bytes. MISSING wants no file at all.
enum Outcome { ANY, UNCHANGED, MADE, MISSING };

// Rows fill this aggregate by position, so a new field belongs at the end or every table shifts.
// Fields left off the end are empty: no further check, no variable. A row that needs env but no
// check must write nullptr for check.
struct Case {
    // Used for the failure trace and the scratch folder's name. It is a bare pointer, so the text
    // must live until run_table returns.
    const char* name;
    std::function<void(const std::string& dir)> setup;  // makes the files the command needs
    // The shell reads this text, so a row can redirect with < and must follow the shell's quoting
    // rules.
    std::string args;      // after "xlat"; DIR stands for the case's folder
    // The rows expect 0 for a clean conversion, 1 for input or output that fails, 2 for a request
    // that is refused, and 3 for output made with losses.
    int exit_status;
    // An empty text matches whatever was printed, because finding "" succeeds at position 0. DIR
    // is replaced here too, so a message can be checked with its full path.
    std::string message;   // a part of standard error (or output) the command must print
    // Relative to the case's folder; nullptr skips the check of the file, whatever outcome says.
    const char* output;    // a file of the folder whose fate is checked
    Outcome outcome;
    std::function<void(const std::string& dir)> check;  // further checks, where needed
    // Stands in front of the binary in the shell line, so it is set for that one command and not
    // for commands that setup or check run.
    std::string env;       // VAR=VALUE set for the command (the test hooks)
};

// Replaces from left to right; from must not be empty, since an empty text is found at every
// position.
std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so a replacement that itself contains from
    // cannot loop. With DIR as /t, "DIR/in.txt DIR/out.rtf" becomes "/t/in.txt DIR/out.rtf"; the
    // search resumes at 2 and finds the second DIR at 10.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

const char k_text[] = "A short letter.\r\n\r\nIt has two paragraphs.\r\n";

void text_in(const std::string& dir) { write_file(dir + "/in.txt", k_text); }
// The old output gives UNCHANGED real bytes to compare, and lets MADE tell a new file from one
// left alone.
void text_and_old_out(const std::string& dir)
{
    text_in(dir);
    write_file(dir + "/out.rtf", "previous");
}

// Uses lstat so that a symbolic link is seen as a link and not as its target. On failure the
// result is 0, which none of the S_IS tests accept, so a vanished path fails its check.
mode_t mode_of(const std::string& path)
{
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0 ? sb.st_mode : 0;
}

// Runs each row in its own order of setup, snapshot, command, outcome, further check and search
// for leftovers. The checks are EXPECTs, so a failing row does not stop the ones after it. An
// ASSERT inside a setup or check leaves only that lambda, and the row carries on.
void run_table(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some names are corpus paths: rtf/testRTF.rtf gives the folder name
        // xlat-table-rtf-testRTF.rtf instead of a nested path.
        std::string dir = scratch_dir(replace_all(std::string("xlat-table-") + c.name, "/", "-"));
        if (c.setup) c.setup(dir);
        // Must be read after setup, which may write the old output, and before the command, which
        // may replace it.
        std::string before = c.output ? read_file(dir + "/" + c.output) : std::string();
        std::string out;
        // The cd lets rows use bare file names such as -in.txt. Because 2>&1 comes last, standard
        // error joins the captured output, and message may be found in either. DIR is replaced in
        // the variable, the binary's path and the arguments alike, so none of them may hold those
        // letters for another reason.
        int rc = run_command("cd " + dir + " && " + replace_all(c.env + " " + k_xlat + " " + c.args, "DIR", dir) + " 2>&1", &out);
        EXPECT_EQ(rc, c.exit_status) << out;
        EXPECT_NE(out.find(replace_all(c.message, "DIR", dir)), std::string::npos) << out;
        if (c.output) {
            std::string path = dir + "/" + c.output;
            if (c.outcome == UNCHANGED) {
                EXPECT_EQ(read_file(path), before);
            } else if (c.outcome == MADE) {
                // All three parts are needed: the file exists, it is not the old one, and it is
                // not an empty file left by a conversion that wrote nothing.
                EXPECT_TRUE(file_exists(path) && read_file(path) != before && !read_file(path).empty());
            } else if (c.outcome == MISSING) {
                EXPECT_FALSE(file_exists(path));
            }
        }
        // Comes before the listing, so temporary files left by commands that the check itself runs
        // are caught as well.
        if (c.check) c.check(dir);
        std::string listing;
        // ls -A is needed because the temporary names begin with a dot. wc ends the pipeline, so
        // it prints 0 even when grep finds nothing and fails.
        run_command("ls -A " + dir + " | grep '^\\.xlat-' | wc -l", &listing);
        EXPECT_EQ(listing, "0\n") << "a temporary file was left behind";
    }
}

// Ends in a space, so rows can append file names or more options directly.
const std::string k_convert = "convert --from plain_text_import --to rtf_export ";

TEST(XlatTable, RequestsThatMakeNoSenseAreRefusedWithWhatIsAllowed)
{
    // Each row that expects 2 also expects its output to be MISSING: a refused request must not
    // leave even an empty file. The rows that expect 0 show the nearest request that is accepted,
    // or the text of the help and the list.
    run_table({
        {"export-alone-detects-the-import", text_in, "convert --to rtf_export DIR/in.txt DIR/out.rtf", 0, "", "out.rtf",
         MADE},
        {"import-alone-without-an-export-extension", text_in, "convert --from rtf_import DIR/in.txt DIR/out.bin", 2,
         "convert needs --to EXPORT: OUTPUT's extension .bin names no export", "out.bin", MISSING},
        {"import-alone-takes-the-export-of-the-extension", text_in,
         "convert --from plain_text_import DIR/in.txt DIR/out.rtf", 0, "", "out.rtf", MADE},
        {"transport-encoder-in-a-pair", text_in, "convert --from rtf_import --to transport7_encode DIR/in.txt DIR/out.t7",
         2, "transport7_encode is a transport filter: it runs alone", "out.t7", MISSING},
        {"transport-decoder-in-a-pair", text_in, "convert --from transport7_decode --to rtf_export DIR/in.txt DIR/out.rtf",
         2, "transport7_decode is a transport filter: it runs alone", "out.rtf", MISSING},
        {"unknown-format-code", text_in, "convert --from wordperfect5_import:999 --to rtf_export DIR/in.txt DIR/out.rtf", 2,
         "wordperfect5_import has no format 999; its formats: 3* WordPerfect 5.1, 2 WordPerfect 5.0", "out.rtf", MISSING},
        {"format-code-of-a-filter-without-any", text_in, "convert --from rtf_import:3 --to rtf_export DIR/in.txt DIR/out.rtf",
         2, "rtf_import has no format 3; it has no format codes", "out.rtf", MISSING},
        {"unknown-filter", text_in, "convert --from rtf --to rtf_export DIR/in.txt DIR/out.rtf", 2,
         "no filter named rtf; the closest imports: rtf_import,", "out.rtf", MISSING},
        {"unknown-export-suggests-exports", text_in, "convert --from rtf_import --to wp6 DIR/in.txt DIR/out.wpd", 2,
         "no filter named wp6; the closest exports: wordperfect6_export,", "out.wpd", MISSING},
        {"short-name-spelled-out", text_in, "convert --from wp6_import --to rtf_export DIR/in.txt DIR/out.rtf", 2,
         "the closest imports: wordperfect6_import,", "out.rtf", MISSING},
        {"usage-error-is-one-line", text_in, "convert --bogus DIR/in.txt DIR/out.rtf", 2,
         "xlat: unknown option --bogus\nTry 'xlat --help'.\n", "out.rtf", MISSING},
        {"misspelt-filter", text_in, "convert --from plain_text_imprt --to rtf_export DIR/in.txt DIR/out.rtf", 2,
         "no filter named plain_text_imprt; the closest imports: plain_text_import", "out.rtf", MISSING},
        {"export-named-as-import", text_in, "convert --from rtf_export --to rtf_export DIR/in.txt DIR/out.rtf", 2,
         "rtf_export is an export filter: name it with --to", "out.rtf", MISSING},
        {"picture-import-to-a-document-export", text_in,
         "convert --from planar_bitmap_import --to rtf_export DIR/in.txt DIR/out.rtf", 2, "reads pictures", "out.rtf",
         MISSING},
        {"path-as-filter-name", text_in, "convert --from ../../etc/x --to rtf_export DIR/in.txt DIR/out.rtf", 2,
         "no filter named ../../etc/x", "out.rtf", MISSING},
        {"unknown-short-option", text_in, "convert -x DIR/in.txt DIR/out.rtf", 2, "unknown option -x", "out.rtf", MISSING},
        {"three-files", text_in, k_convert + "DIR/in.txt DIR/out.rtf DIR/third", 2, "too many file names: DIR/third",
         "out.rtf", MISSING},
        {"flag-with-a-value", text_in, k_convert + "--fragment=1 DIR/in.txt DIR/out.rtf", 2, "--fragment takes no value",
         "out.rtf", MISSING},
        {"version", nullptr, "--version", 0, "xlat 1.", nullptr, ANY},
        {"version-of-convert", nullptr, "convert --version", 0, "xlat 1.", nullptr, ANY},
        {"help-names-standard-streams", nullptr, "--help", 0, "INPUT - reads standard input", nullptr, ANY},
        {"help-names-exit-3", nullptr, "--help", 0, "3   converted, but something was left out", nullptr, ANY},
        {"list-says-its-columns", nullptr, "list", 0, "FILTER", nullptr, ANY},
        {"list-names-format-codes", nullptr, "list", 0, "3* WordPerfect 5.1, 2 WordPerfect 5.0", nullptr, ANY},
        {"list-says-what-each-reads", nullptr, "list", 0, "Word for Windows 2 (.doc)", nullptr, ANY,
         [](const std::string&) {
             // A check gets only the folder, not what the row's command printed, so the list is
             // run again.
             std::string out;
             run_command(k_xlat + " list", &out);
             // Every filter line names what it reads or writes: its third column is not empty.
             for (size_t at = out.find('\n') + 1, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
                 std::string line = out.substr(at, end - at);
                 // The explanation of the kinds follows the filters and has no columns, so the
                 // walk ends at its first line.
                 if (line.compare(0, 7, "import:") == 0) break;
                 // The third column starts at offset 42, and four blanks there mean that it is
                 // empty. The offset must follow the list's column widths; substr throws on a line
                 // shorter than 42 characters.
                 EXPECT_NE(line.substr(42, 4), "    ") << line;
             }
         }},
        {"list-says-what-kinds-are", nullptr, "list", 0, "import: reads a document (--from)", nullptr, ANY},
    });
}

TEST(XlatTable, OptionFormsAndStandardStreams)
{
    // A bare -in.txt is used after the double dash because DIR/-in.txt would begin with a slash
    // and could not be taken for an option.
    run_table({
        {"equals-form-and-double-dash", text_in,
         "convert --from=plain_text_import --to=rtf_export -- DIR/in.txt DIR/out.rtf", 0, "", "out.rtf", MADE},
        {"double-dash-before-a-name-with-a-dash", [](const std::string& d) { write_file(d + "/-in.txt", k_text); },
         k_convert + "-- -in.txt DIR/out.rtf", 0, "", "out.rtf", MADE},
        {"standard-input", text_in, k_convert + "- DIR/out.rtf < DIR/in.txt", 0, "", "out.rtf", MADE,
         [](const std::string& d) {
             std::string ref;
             // The reference goes the other way, from a named file to standard output. Equal bytes
             // therefore show that neither stream changes the conversion.
             run_command("cd " + d + " && " + k_xlat + " " + k_convert + "in.txt - > ref.rtf");
             EXPECT_EQ(read_file(d + "/out.rtf"), read_file(d + "/ref.rtf"));
         }},
        {"standard-input-through-a-seeking-reader", [](const std::string& d) {
             // The row feeds this WordPerfect file through a redirection, so the import has to
             // work without a name for its input.
             run_command("cp " + k_corpus + "/wordperfect51/testWordPerfect_51_52.doc " + d + "/in.wp");
         },
         "convert --from wordperfect5_import --to plain_text_export - DIR/out.txt < DIR/in.wp", 0, "", "out.txt", MADE},
        {"standard-input-named-in-messages", nullptr, "convert --from wordperfect5_import --to rtf_export - DIR/out.rtf < /dev/null",
         1, "xlat: standard input: ", "out.rtf", MISSING},
    });
}

TEST(XlatTable, MessagesNameTheFileAndTheSystemsReason)
{
    // The reasons are the system's own texts for ENOENT, ENOSPC and EACCES, so these rows depend
    // on the wording of the C library.
    run_table({
        {"missing-input", nullptr, k_convert + "DIR/missing.txt DIR/out.rtf", 1,
         "cannot open DIR/missing.txt: No such file or directory", "out.rtf", MISSING},
        {"missing-output-folder", text_in, k_convert + "DIR/in.txt DIR/no/out.rtf", 1,
         "cannot create a temporary file beside DIR/no/out.rtf: No such file or directory", nullptr, ANY},
        {"full-device", [](const std::string& d) {
             text_in(d);
             // On Linux character device 1,7 is the full device, where each write fails with
             // ENOSPC. Making the node needs root. The later check for a character device shows
             // that a failed write did not remove the node or put a regular file in its place.
             ASSERT_EQ(run_command("mknod " + d + "/full c 1 7"), 0);
         },
         k_convert + "DIR/in.txt DIR/full", 1, "writing DIR/full failed: No space left on device", nullptr, ANY,
         [](const std::string& d) { EXPECT_TRUE(S_ISCHR(mode_of(d + "/full"))); }},
        {"read-only-target", [](const std::string& d) {
             text_and_old_out(d);
             // Mode bits alone would not stop this write: renaming over a file needs no write
             // permission on it, and root, which the mknod and chown rows need, passes over them.
             // The refusal expected here must hold all the same.
             chmod((d + "/out.rtf").c_str(), 0444);
         },
         k_convert + "DIR/in.txt DIR/out.rtf", 1, "cannot write DIR/out.rtf: Permission denied", "out.rtf", UNCHANGED},
        {"encrypted-input", [](const std::string& d) {
             std::string wp = read_file(k_corpus + "/wordperfect51/testWordPerfect_51_52.doc");
             // Setting these two header bytes is enough for the import to report a password. The
             // rest of the file stays as it was, so the refusal has to come from the header and
             // not from text that fails to decode.
             wp[12] = 0x12;
             wp[13] = 0x34;
             write_file(d + "/in.wp", wp);
         },
         "convert --from wordperfect5_import --to rtf_export DIR/in.wp DIR/out.rtf", 1,
         "xlat: DIR/in.wp is password-protected (encrypted or locked) (ST_PROTECTED, 26)", "out.rtf", MISSING},
    });
}

TEST(XlatTable, SpecialTargetsAreWrittenInPlaceAndLinksReplaceWhatTheyName)
{
    // A node, a pipe or a link must still be what it was after the command. Putting a finished
    // file over its name would pass the exit status check, so the further checks look at the type
    // of the path.
    run_table({
        {"device-node", [](const std::string& d) {
             text_in(d);
             // Character device 1,3 is the null device on Linux. It keeps no bytes to compare, so
             // only its type is checked afterwards.
             ASSERT_EQ(run_command("mknod " + d + "/null c 1 3"), 0);
         },
         k_convert + "DIR/in.txt DIR/null", 0, "", nullptr, ANY,
         [](const std::string& d) { EXPECT_TRUE(S_ISCHR(mode_of(d + "/null"))); }},
        {"fifo", [](const std::string& d) {
             text_in(d);
             ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
             // Opening a pipe for writing waits for a reader, so cat has to be started first, and
             // in the background, or the command would hang.
             run_command("(cat " + d + "/fifo > " + d + "/got.rtf &)");
         },
         k_convert + "DIR/in.txt DIR/fifo", 0, "", nullptr, ANY,
         [](const std::string& d) {
             EXPECT_TRUE(S_ISFIFO(mode_of(d + "/fifo")));
             // The same conversion into an ordinary file gives the bytes that the pipe should have
             // carried.
             run_command("cd " + d + " && " + k_xlat + " " + k_convert + "in.txt ref.rtf");
             // cat may still be writing when xlat has ended, so this waits up to 100 times 20 ms,
             // two seconds in all. The comparison after the loop is what reports a failure.
             for (int i = 0; i < 100 && read_file(d + "/got.rtf") != read_file(d + "/ref.rtf"); i++) usleep(20000);
             EXPECT_EQ(read_file(d + "/got.rtf"), read_file(d + "/ref.rtf"));
         }},
        {"symlink-to-a-file", [](const std::string& d) {
             text_in(d);
             write_file(d + "/real.rtf", "previous");
             // The link's target is relative to the link's own folder. The row checks real.rtf, so
             // the new text must have arrived there while link.rtf remains a link.
             ASSERT_EQ(symlink("real.rtf", (d + "/link.rtf").c_str()), 0);
         },
         k_convert + "DIR/in.txt DIR/link.rtf", 0, "", "real.rtf", MADE,
         [](const std::string& d) { EXPECT_TRUE(S_ISLNK(mode_of(d + "/link.rtf"))); }},
        {"dangling-symlink", [](const std::string& d) {
             text_in(d);
             mkdir((d + "/sub").c_str(), 0755);
             // The folder sub exists but new.rtf does not, so the output has to be created where
             // the link points.
             ASSERT_EQ(symlink("sub/new.rtf", (d + "/link.rtf").c_str()), 0);
         },
         k_convert + "DIR/in.txt DIR/link.rtf", 0, "", "sub/new.rtf", MADE,
         [](const std::string& d) { EXPECT_TRUE(S_ISLNK(mode_of(d + "/link.rtf"))); }},
        {"directory", [](const std::string& d) {
             text_in(d);
             mkdir((d + "/folder").c_str(), 0755);
         },
         k_convert + "DIR/in.txt DIR/folder", 1, "cannot write DIR/folder: it is a directory", nullptr, ANY,
         [](const std::string& d) { EXPECT_TRUE(S_ISDIR(mode_of(d + "/folder"))); }},
        {"owner-and-mode-kept", [](const std::string& d) {
             text_and_old_out(d);
             // The two ids differ from each other, so swapping owner and group would show. Giving
             // a file to another owner needs root.
             ASSERT_EQ(chown((d + "/out.rtf").c_str(), 4321, 4322), 0);
             chmod((d + "/out.rtf").c_str(), 0640);
         },
         k_convert + "DIR/in.txt DIR/out.rtf", 0, "", "out.rtf", MADE,
         [](const std::string& d) {
             // If the output is replaced by a new file, that file starts with the owner and mode
             // of the process, so the old ones have to be carried over. The mask 0777 removes the
             // file type from the mode before it is compared.
             struct stat sb;
             ASSERT_EQ(stat((d + "/out.rtf").c_str(), &sb), 0);
             EXPECT_EQ(sb.st_uid, 4321u);
             EXPECT_EQ(sb.st_gid, 4322u);
             EXPECT_EQ(sb.st_mode & 0777, 0640u);
         }},
    });
}

// Companion files (the .ATR beside a text-attribute file) are put in place with the output, only
// when the conversion succeeds; a hard link to one is not written through.
TEST(XlatTable, CompanionFilesArePutOnlyOnSuccess)
{
    const std::string to_atr = "convert --from plain_text_import --to text_attribute_export ";
    // Sets up an old output, its old companion and a second name for the companion, so that either
    // file being touched can be seen.
    auto old_files = [](const std::string& d) {
        text_in(d);
        write_file(d + "/out.txt", "old text");
        write_file(d + "/out.ATR", "old attributes");
        // Both names share one inode. Writing into out.ATR in place would change other.ATR too,
        // while putting a new file under the name leaves other.ATR with the old bytes.
        ASSERT_EQ(link((d + "/out.ATR").c_str(), (d + "/other.ATR").c_str()), 0);
    };
    run_table({
        {"failed-conversion-keeps-both", old_files, to_atr + "DIR/in.txt DIR/out.txt", 1, "ST_WRITE_FAILED", "out.ATR",
         UNCHANGED,
         [](const std::string& d) {
             // The row itself checks out.ATR; this adds the main output, so a failure may not
             // leave a new file of one kind beside an old file of the other.
             EXPECT_EQ(read_file(d + "/out.txt"), "old text");
             EXPECT_EQ(read_file(d + "/other.ATR"), "old attributes");
         },
         "XLAT_FAULT_WRITE=6"},
        {"success-replaces-both-and-not-the-link", old_files, to_atr + "DIR/in.txt DIR/out.txt", 0, "", "out.ATR", MADE,
         [](const std::string& d) {
             // With out.ATR new and other.ATR still old, the companion must have been replaced by
             // name and not overwritten.
             EXPECT_NE(read_file(d + "/out.txt"), "old text");
             EXPECT_EQ(read_file(d + "/other.ATR"), "old attributes");
         }},
        {"standard-output-refused", text_in, to_atr + "DIR/in.txt -", 1,
         "text_attribute_export writes companion files beside its output: it needs an output file", "-.ATR", MISSING},
    });
}

TEST(XlatTable, AnInputCutWhileItIsReadFails)
{
    std::string big;
    // Lines of 48 to 52 bytes add up to 2,068,890 bytes, so that the input is unlikely to be taken
    // in by a single read before it is cut.
    for (int i = 0; i < 40000; i++) big += "Line " + std::to_string(i) + " of a text that is cut while it is read.\r\n";
    run_table({
        {"shrinking-input", [&](const std::string& d) {
             write_file(d + "/in.txt", big);
             write_file(d + "/out.rtf", "previous");
         },
         k_convert + "DIR/in.txt DIR/out.rtf", 1, "DIR/in.txt changed while it was read", "out.rtf", UNCHANGED, nullptr,
         "XLAT_FAULT_SHRINK_INPUT=3"},
    });
}

// A compound file with a WordDocument stream whose header says ident and version: the smallest a
// reader walks (one FAT sector, one directory sector, eight sectors of stream).
std::string compound_word(uint16_t ident, uint16_t version)
{
    std::string f(512 * 10, '\0');
    // Numbers are stored low byte first: 0xA5EC becomes EC A5. put32 writes its low half first
    // through put16, so both share the same order.
    auto put16 = [&f](size_t at, uint16_t v) { f[at] = (char)(v & 0xFF), f[at + 1] = (char)(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, (uint16_t)v), put16(at + 2, (uint16_t)(v >> 16)); };
    f.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The 9 and the 6 are shifts: sectors of 512 bytes and mini sectors of 64. 0xFFFE is the
    // byte-order mark.
    put16(24, 0x3E), put16(26, 3), put16(28, 0xFFFE), put16(30, 9), put16(32, 6);
    // One FAT sector, the directory at sector 1, and a limit of 4096 bytes below which streams
    // live in the mini stream. 0xFFFFFFFE marks the mini FAT and the further FAT list as absent.
    put32(44, 1), put32(48, 1), put32(56, 4096), put32(60, 0xFFFFFFFE), put32(68, 0xFFFFFFFE);
    // The header's own list of FAT sectors: the first slot names sector 0 and the other 108 are
    // free. It ends at 76 + 4 * 109 = 512, exactly filling the header.
    for (int k = 0; k < 109; k++) put32(76 + 4 * k, k == 0 ? 0 : 0xFFFFFFFF);
    size_t fat = 512;
    // Marks all 128 entries free before the used ones are set, because a zero entry would be a
    // link to sector 0.
    for (int k = 0; k < 128; k++) put32(fat + 4 * k, 0xFFFFFFFF);
    // Entry 0 marks the FAT's own sector, and entry 1 ends the directory's chain after one sector.
    put32(fat, 0xFFFFFFFD), put32(fat + 4, 0xFFFFFFFE);
    // Links 2 to 3 and so on up to 8 to 9. The next line ends the chain at entry 9, byte 36, which
    // makes eight sectors or 4096 bytes.
    for (int k = 2; k < 9; k++) put32(fat + 4 * k, (uint32_t)k + 1);
    put32(fat + 36, 0xFFFFFFFE);
    size_t dir = 1024;
    // Writes one directory entry of 128 bytes. The name is stored in 16-bit units, and its length
    // counts bytes with the ending zero: "WordDocument" has 12 letters, so 2 * 12 + 2 = 26.
    // Siblings and child are set to none.
    auto entry = [&](size_t at, const char* name, uint8_t type, uint32_t start, uint32_t size) {
        size_t n = strlen(name);
        for (size_t i = 0; i < n; i++) put16(at + 2 * i, (uint16_t)name[i]);
        put16(at + 64, (uint16_t)(2 * n + 2));
        f[at + 66] = (char)type;
        put32(at + 68, 0xFFFFFFFF), put32(at + 72, 0xFFFFFFFF), put32(at + 76, 0xFFFFFFFF);
        put32(at + 116, start), put32(at + 120, size);
    };
    entry(dir, "Root Entry", 5, 0xFFFFFFFE, 0);
    // The size must not fall below the limit of 4096 set in the header, or a reader would look for
    // the stream in a mini stream that is not there.
    entry(dir + 128, "WordDocument", 2, 2, 4096);
    // Has to follow the call for the root, which writes "no child" into this same field.
    put32(dir + 128 * 0 + 76, 1);  // the root's child: the stream
    // 1536 is the start of sector 2, the stream's first, so these are the first four bytes of the
    // Word header.
    put16(1536, ident), put16(1538, version);
    return f;
}

// Every refusal says why after the file's name, and names the filter that reads the file where
// one does; a headerless import refuses a file that carries another format's signature; exit 1.
TEST(XlatTable, RefusalsSayWhyAndNameTheFilterThatReadsTheFile)
{
    // The inner lambda keeps its own copy of the path, because it runs long after this call has
    // returned. The corpus file is read only when the row's setup runs.
    auto copy = [](const char* corpus_file) {
        std::string from = k_corpus + "/" + corpus_file;
        return [from](const std::string& d) { write_file(d + "/in", read_file(from)); };
    };
    // Takes a std::string and not a C string, because some of the contents hold zero bytes.
    auto bytes_in = [](const std::string& b) { return [b](const std::string& d) { write_file(d + "/in", b); }; };
    auto to_rtf = [](const char* from) { return std::string("convert --from ") + from + " --to rtf_export DIR/in DIR/out.rtf"; };
    const char* wp6 = "wordperfect6/testWordPerfect_6_61.wpd";
    const char* word6 = "winword6/Word6_sections2.doc";
    // A vector, since the loop below appends to it. The docx row builds a ZIP entry header: 4
    // signature bytes and 26 zeros fill its fixed 30 bytes, and the member name that gives the
    // format away follows.
    std::vector<Case> cases = {
        {"wp6-to-rtf-import", copy(wp6), to_rtf("rtf_import"), 1,
         "DIR/in looks like WordPerfect 6: use --from wordperfect6_import:4", "out.rtf", MISSING},
        {"wp6-to-wp5-import", copy(wp6), to_rtf("wordperfect5_import"), 1,
         "DIR/in looks like WordPerfect 6: use --from wordperfect6_import:4", "out.rtf", MISSING},
        {"word2-to-word6-import", copy("winword2/NEWSSLID.DOC"), to_rtf("winword6_import"), 1,
         "DIR/in looks like Word for Windows 2: use --from winword2_import", "out.rtf", MISSING},
        {"word6-to-word2-import", copy(word6), to_rtf("winword2_import"), 1,
         "DIR/in looks like Word 95: use --from winword6_import", "out.rtf", MISSING},
        {"word-dos-to-write-import", copy("worddos/register_worddos4.doc"), to_rtf("write_import"), 1,
         "looks like Word for DOS: use --from worddos_import", "out.rtf", MISSING},
        {"word97-to-word6-import", bytes_in(compound_word(0xA5EC, 193)), to_rtf("winword6_import"), 1,
         "DIR/in: not a file winword6_import reads: it is a Word 97 or later document: winword6_import reads Word 6/95",
         "out.rtf", MISSING},
        {"docx-to-word6-import", bytes_in(std::string("PK\x03\x04", 4) + std::string(26, '\0') + "word/document.xml"),
         to_rtf("winword6_import"), 1, "it is a Word 2007 or later document (.docx)", "out.rtf", MISSING},
        {"empty-to-rtf-import", bytes_in(""), to_rtf("rtf_import"), 1, "DIR/in: the file is empty (ST_BAD_FORMAT, 36)",
         "out.rtf", MISSING},
        {"rtf-to-wp5-import", bytes_in("{\\rtf1\\ansi Hello}"), to_rtf("wordperfect5_import"), 1,
         "looks like RTF: use --from rtf_import", "out.rtf", MISSING},
        {"dca-controls-without-81", [](const std::string& d) {
             write_file(d + "/t.txt", "Some text.\r\n");
             // The input is made by xlat itself with format code 81 and then read without that
             // code, so the message has to suggest the code as well as the filter.
             ASSERT_EQ(run_command(k_xlat + " convert --from plain_text_import --to dca_export:81 " + d + "/t.txt " + d + "/in"), 0);
         },
         to_rtf("dca_import"), 1, "use --from dca_import:81", "out.rtf", MISSING},
        {"pdf-to-rtf-import", bytes_in("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), to_rtf("rtf_import"), 1,
         "not a file rtf_import reads: it is a PDF document", "out.rtf", MISSING},
        {"auto-refuses-a-pdf", bytes_in("%PDF-1.4\n"), "convert --to rtf_export DIR/in DIR/out.rtf", 1,
         "DIR/in: not a format xlat reads: it is a PDF document", "out.rtf", MISSING},
        {"auto-reads-wp6", copy(wp6), "convert --from auto DIR/in DIR/out.rtf", 0, "", "out.rtf", MADE},
        {"doc-extension-is-ambiguous", copy(wp6), "convert DIR/in DIR/out.doc", 2, ".doc names several exports",
         "out.doc", MISSING},
    };
    // No foreign file gives exit 0 through an import of a headerless format.
    for (const char* headerless : {"wordperfect42_import", "wordstar_import", "xywrite_import", "jwp_multifile_import",
                                   "cell_text_import", "block512_import"}) {
        // Case keeps only a pointer to its name. A deque does not move its elements when it grows
        // at the end, so the pointers stay valid, which a vector of strings would not promise.
        // Being static, one deque serves all rounds and outlives run_table.
        static std::deque<std::string> names;
        for (const char* foreign : {wp6, word6, "rtf/testRTF.rtf"}) {
            // Names the row after the import and the bare file name, as in
            // wordstar_import-testRTF.rtf. strrchr must find a slash, so each foreign path needs a
            // folder.
            names.push_back(std::string(headerless) + "-" + (strrchr(foreign, '/') + 1));
            // The message stops before the format's name, because the three foreign files are
            // recognised as different formats. With the empty file, six imports give 24 more rows.
            cases.push_back({names.back().c_str(), copy(foreign), to_rtf(headerless), 1, "DIR/in looks like ", "out.rtf", MISSING});
        }
        names.push_back(std::string(headerless) + "-empty");
        cases.push_back({names.back().c_str(), bytes_in(""), to_rtf(headerless), 1, "DIR/in: the file is empty", "out.rtf",
                         MISSING});
    }
    run_table(cases);
}

// What a conversion left out is said, once per kind, and the exit status is 3.
TEST(XlatTable, LossesAreReportedOncePerKindWithExit3)
{
    // Puts two ordinary tokens in front of the body, so there is text to export whatever losses
    // follow. The !loss lines give status, count and wording; two with the same wording add up, 2
    // + 5 = 7 notes.
    auto script = [](const std::string& body) {
        return [body](const std::string& d) { write_file(d + "/in.tok", "TK_TEXT \"Kept text\"\nTK_HARD_RETURN\n" + body); };
    };
    // "Привет мир" in code page 1251: ten characters of which nine are Cyrillic.
    auto cyrillic = [](const std::string& d) {
        // Six letters and three letters make the 9 that the rows with losses expect; the space and
        // "end" fit in either code page. The first byte, 0xCF, is U+041F, decimal 1055, which is
        // the number the RTF row looks for.
        write_file(d + "/in.txt", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0 end\r\n");
    };
    const std::string from_script = "convert --from token_script --to rtf_export DIR/in.tok DIR/out.rtf";
    // Ends after --to, so each row adds its export and, where needed, the output code page.
    const std::string from_1251 = "convert --from plain_text_import --in-code-page 1251 --to ";
    // Exit 3 goes with an output that was MADE, while the script that refuses gives 1 and no
    // output. The Cyrillic rows convert the same bytes with and without room for them, so the
    // export's code page alone decides between 0 and 3.
    run_table({
        {"reported-loss", script("!loss ST_LEFT_OUT 3 table cells past the 10th\n"), from_script, 3,
         "xlat: DIR/in.tok: table cells past the 10th: 3 (ST_LEFT_OUT, 80)", "out.rtf", MADE},
        {"same-loss-adds-up", script("!loss ST_LEFT_OUT 2 notes\n!loss ST_LEFT_OUT 5 notes\n"), from_script, 3,
         "DIR/in.tok: notes: 7 (ST_LEFT_OUT, 80)", "out.rtf", MADE},
        {"cut-input", script("!loss ST_BAD_FORMAT 1 input ends inside a group\n"), from_script, 3,
         "input ends inside a group: 1 (ST_BAD_FORMAT, 36)", "out.rtf", MADE},
        {"transport7-cut-inside-an-escape", [](const std::string& d) { write_file(d + "/in.t7", "abc&"); },
         "convert --from transport7_decode DIR/in.t7 DIR/out.bin", 3,
         "DIR/in.t7: input ends inside an escape, its byte left out: 1 (ST_BAD_FORMAT, 36)", "out.bin", MADE,
         [](const std::string& d) { EXPECT_EQ(read_file(d + "/out.bin"), "abc"); }},
        {"filter-gives-its-reason", script("!refuse no {\\rtf header\n"), from_script, 1,
         "xlat: DIR/in.tok: no {\\rtf header (ST_BAD_FORMAT, 36)", "out.rtf", MISSING},
        {"clean-script", script(""), from_script, 0, "", "out.rtf", MADE,
         [](const std::string& d) { EXPECT_NE(read_file(d + "/out.rtf").find("Kept text"), std::string::npos); }},
        {"cyrillic-to-word-for-dos", cyrillic, from_1251 + "worddos_export DIR/in.txt DIR/out.doc", 3,
         "cannot hold, replaced (--out-code-page 1251 holds them): 9 (ST_CHARS_REPLACED, 81)", "out.doc", MADE},
        {"cyrillic-to-plain-text-1252", cyrillic, from_1251 + "plain_text_export DIR/in.txt DIR/out.txt", 3,
         "DIR/in.txt: characters code page 1252 cannot hold, replaced (--out-code-page 1251 holds them): 9 (ST_CHARS_REPLACED, 81)", "out.txt", MADE},
        {"cyrillic-to-plain-text-1251", cyrillic,
         from_1251 + "plain_text_export --out-code-page 1251 DIR/in.txt DIR/out.txt", 0, "", "out.txt", MADE},
        {"cyrillic-to-rtf-by-unicode", cyrillic, from_1251 + "rtf_export DIR/in.txt DIR/out.rtf", 0, "", "out.rtf", MADE,
         [](const std::string& d) { EXPECT_NE(read_file(d + "/out.rtf").find("\\u1055"), std::string::npos); }},
    });
}

// Every corpus file that loses nothing converts with exit 0 and no warning.
// (Plain text leaves out headers, notes and comments and says so: files that hold them go elsewhere.)
TEST(XlatTable, CleanCorpusConversionsExit0)
{
    struct File {
        const char* import;
        const char* path;
        const char* export_filter;
    };
    const File files[] = {
        {"rtf_import", "rtf/testRTF.rtf", "wordperfect6_export"},
        {"wordperfect5_import", "wordperfect51/testWordPerfect_51_52.doc", "plain_text_export"},
        {"wordperfect5_import", "wordperfect51/testWordPerfect_51_52.doc", "rtf_export"},
        {"wordperfect6_import", "wordperfect6/testWordPerfect_6_61.wpd", "plain_text_export"},
        {"wordperfect6_import", "wordperfect6/header_footer.wpd", "rtf_export"},
        {"winword6_import", "winword6/Word6_sections2.doc", "rtf_export"},
        {"winword6_import", "winword6/wv-95list.doc", "rtf_export"},
        {"winword6_import", "winword6/resume_57843.doc", "plain_text_export"},
        {"wordperfect6_import", "wordperfect6/feature_test.wpd", "rtf_export"},
        {"rtf_import", "rtf/testRTF.rtf", "rtf_export"},
        {"winword2_import", "winword2/NEWSSLID.DOC", "rtf_export"},
        {"dca_import", "dca/testIBM_DCA.rft", "plain_text_export"},
        {"amipro_import", "amipro/testAmiPro30.sam", "plain_text_export"},
        {"wordstar_import", "wordstar/SAMPLE.WS", "rtf_export"},
        {"wordstar_import", "wordstar/BOLD.WS", "plain_text_export"},
        {"write_import", "write/testWindowsWrite.wri", "rtf_export"},
        {"worddos_import", "worddos/register_worddos4.doc", "rtf_export"},
        {"wordperfect42_import", "wordperfect42/testWordPerfect_42.doc", "plain_text_export"},
    };
    std::vector<Case> cases;
    // The input is read straight from the corpus, so no setup is needed. The empty message would
    // let a warning through; it is exit 0 instead of 3 that shows nothing was lost.
    for (const File& f : files)
        cases.push_back({f.path, nullptr,
                         std::string("convert --from ") + f.import + " --to " + f.export_filter + " " + k_corpus + "/" +
                             f.path + " DIR/out",
                         0, "", "out", MADE});
    run_table(cases);
}

}  // namespace
