// wp42_test_util.cpp - helpers of the WordPerfect 4.2 tests.
#include "wp42_test_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <sstream>

// Runs conversions through the engine in one scratch directory and boils their output, or that of
// outside readers, down to strings and character lists the tests can compare. Inputs are written
// to a file, converted by a named filter pair and read back into a ConvRun. Helpers reuse fixed
// file names there, such as out.trace and cut.bin, so a later call overwrites an earlier one's
// file and only the returned strings last. Body comparison goes from raw_body through match_body
// to diff.
std::string scratch42()
{
    static const std::string dir = scratch_dir("wp42");
    return dir;
}

bool have_tool(const std::string& name) { return run_command("command -v " + name + " >/dev/null 2>&1") == 0; }

bool need_tool(const std::string& name)
{
    if (have_tool(name)) return true;
    // Only the presence of CI counts, not its value. ADD_FAILURE does not leave the function, so
    // the caller still gets false and can skip.
    if (getenv("CI")) ADD_FAILURE() << name << " is missing (scripts/setup-deps.sh installs it)";
    return false;
}

std::string tool_output(const std::string& command)
{
    std::string out;
    // The exit status is dropped, so a command that fails shows up only as short or empty output.
    run_command(command + " 2>/dev/null", &out);
    return out;
}

ConvRun trace_file(const std::string& import_filter, const std::string& input)
{
    std::string out = scratch42() + "/out.trace";
    // The name is shared by every trace, so the old file must go first or a failed run could hand
    // back the previous trace.
    remove(out.c_str());
    ConversionRequest rq = test_request(import_filter, "token_trace", input, out);
    ConvRun run;
    run.result = run_conversion(rq);
    run.status = status_low(run.result.status);
    run.text = read_file(out);
    return run;
}

ConvRun trace42(const std::string& document)
{
    std::string in = scratch42() + "/in.wp42";
    write_file(in, document);
    return trace_file("wordperfect42_import", in);
}

std::string text_runs(const std::string& trace)
{
    std::string text;
    for (const std::string& line : lines_of(trace)) {
        if (line.compare(0, 9, "TK_TEXT \"") != 0) continue;
        size_t end = line.rfind('"');
        // The prefix is 9 characters long and rfind takes the last quote, so quotes inside the
        // text survive: TK_TEXT "ab" closes at 11 and gives 2 characters. An empty run closes at 9
        // and adds nothing.
        if (end > 9) text += line.substr(9, end - 9);
    }
    return text;
}

size_t check_cut_copies(const std::string& import_filter, const std::string& path, size_t from, int cuts)
{
    std::string file = read_file(path);
    EXPECT_GT(file.size(), from) << path;
    // Besides sparing useless work, this keeps the unsigned subtraction below from wrapping.
    if (file.size() <= from) return 0;
    ConvRun whole = trace_file(import_filter, path);
    EXPECT_TRUE(conversion_succeeded(whole.status)) << path;
    EXPECT_TRUE(whole.result.losses.empty()) << path;
    std::string full = text_runs(whole.text);
    std::string cut_path = scratch42() + "/cut.bin";
    size_t reported = 0, kept_before = 0;
    for (int k = 1; k < cuts; ++k) {
        // With from = 100, a size of 500 and cuts = 4, the copies end at 200, 300 and 400. There
        // are cuts - 1 of them, each at least as long as the one before, which is why the kept
        // text may never shrink.
        size_t cut = from + (file.size() - from) * (size_t)k / (size_t)cuts;
        write_file(cut_path, file.substr(0, cut));
        ConvRun run = trace_file(import_filter, cut_path);
        EXPECT_TRUE(conversion_succeeded(run.status)) << path << " cut at " << cut << ": " << status_name(run.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << path << " cut at " << cut;
        std::string text = text_runs(run.text);
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << path << " cut at " << cut << ": not the start of the text";
        EXPECT_GE(text.size(), kept_before) << path << " cut at " << cut;
        kept_before = text.size();
        EXPECT_LE(run.result.losses.size(), 1u) << path << " cut at " << cut;
        // A cut without a loss is accepted and just not counted; leaving here also keeps losses[0]
        // from being read on an empty list.
        if (run.result.losses.empty()) continue;
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_BAD_FORMAT) << path << " cut at " << cut;
        ++reported;
    }
    // An importer that gave no text at all would pass the prefix and growth checks, so the longest
    // copy must keep over half. This needs cuts of at least 2.
    EXPECT_GT(kept_before, full.size() / 2) << path;
    return reported;
}

std::vector<std::string> lines_of(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

ConvRun convert(const std::string& import_filter, const std::string& input, const std::string& export_filter,
            const std::string& out_name, FaultPlan faults)
{
    std::string out = scratch42() + "/" + out_name;
    remove(out.c_str());
    ConversionRequest rq = test_request(import_filter, export_filter, input, out);
    rq.faults = faults;
    ConvRun run;
    run.result = run_conversion(rq);
    run.status = status_low(run.result.status);
    // A refused document may leave no output; text then stays empty, which the locked-file test
    // expects.
    if (file_exists(out)) run.text = read_file(out);
    return run;
}

ConvRun export42(const std::string& script, FaultPlan faults)
{
    std::string in = scratch42() + "/in.script";
    write_file(in, script);
    return convert("token_script", in, "wordperfect42_export", "out.wp42", faults);
}

static bool starts(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

std::vector<RawChar> raw_body(const std::string& path)
{
    static const char* const PLACED[] = {"Header", "Footer", "Footnote", "Endnote", "Frame", "TextBox", "Comment"};
    std::vector<RawChar> chars;
    std::istringstream in(tool_output("wpd2raw '" + path + "'"));
    std::string line;
    int depth = 0;
    bool bold = false, underline = false;
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        line = line.substr(at);
        bool placed_open = false, placed_close = false;
        for (const char* p : PLACED) {
            placed_open |= starts(line, ("open" + std::string(p)).c_str());
            placed_close |= starts(line, ("close" + std::string(p)).c_str());
        }
        // Placed parts can nest, so a depth is counted, and text is taken only at depth 0.
        if (placed_open) ++depth;
        else if (placed_close) --depth;
        else if (starts(line, "openSpan(")) {
            // Each openSpan sets both flags anew, and they hold until the next one.
            bold = line.find("font-weight: bold") != std::string::npos;
            underline = line.find("underline-type") != std::string::npos;
        } else if (starts(line, "insertText(text: ") && depth == 0) {
            // The text starts after the 17 characters of the prefix and stops before the closing
            // parenthesis.
            for (size_t i = 17; i + 1 < line.size(); ++i) {
                unsigned char c = (unsigned char)line[i];
                if (c > ' ' && c < 0x7F) chars.push_back({(char)c, bold, underline});
            }
        }
    }
    return chars;
}

// Characters of `a` that diff(1) finds in `b`: one character (and its state) a line.
static size_t common_lines(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::string pa = scratch42() + "/match_a.txt", pb = scratch42() + "/match_b.txt";
    std::string ta, tb;
    for (const std::string& s : a) ta += s + "\n";
    for (const std::string& s : b) tb += s + "\n";
    write_file(pa, ta);
    write_file(pb, tb);
    std::string out;
    // Lines marked '<' are those of `a` that diff could not pair. For a, b, c against a, x, c it
    // marks one, so 3 - 1 = 2 match.
    run_command("diff '" + pa + "' '" + pb + "' | grep -c '^<'", &out);
    size_t removed = strtoul(out.c_str(), nullptr, 10);
    return a.size() - removed;
}

RawMatch match_body(const std::vector<RawChar>& a, const std::vector<RawChar>& b)
{
    auto lines = [](const std::vector<RawChar>& v, bool with_state) {
        std::vector<std::string> out;
        for (const RawChar& r : v)
            out.push_back(std::string(1, r.c) + (with_state ? std::string(r.bold ? " B" : " -") + (r.underline ? "U" : "-") : ""));
        return out;
    };
    RawMatch m;
    m.reference = a.size();
    m.matched = common_lines(lines(a, false), lines(b, false));
    // A second, separate alignment: a bold 'a' is the line "a B-", which no longer pairs with a
    // plain "a --".
    m.same_attributes = common_lines(lines(a, true), lines(b, true));
    return m;
}

std::string squeeze(const std::string& text)
{
    std::string s;
    // Unsigned, because isspace is undefined for negative char values.
    for (unsigned char c : text)
        if (!isspace(c)) s += (char)c;
    return s;
}
