// wd_test_util.cpp - helpers of the Word for DOS and Write tests.
#include "wd_test_util.h"

#include <ctype.h>
#include <stdio.h>

#include <sstream>

// The directory is made on the first call and kept in a static, so each later call returns the
// same path. File names under it are fixed, and one helper can find what another wrote there.
std::string wd_scratch()
{
    static const std::string dir = scratch_dir("worddos");
    return dir;
}

// Starts from what test_request fills in and then lays the test's WdOptions over it, so a default
// WdOptions also overwrites these five fields.
static ConversionRequest request(const std::string& from, const std::string& to, const std::string& input,
                                 const std::string& output, const WdOptions& o)
{
    ConversionRequest rq = test_request(from, to, input, output);
    rq.export_flags_set = o.flags_set;
    rq.export_flags = o.export_flags;
    rq.export_format = o.export_format;
    rq.in_code_page = o.in_code_page;
    rq.faults = o.faults;
    return rq;
}

WdRun wd_trace_file(const std::string& import_filter, const std::string& path, const WdOptions& o)
{
    std::string out = wd_scratch() + "/out.trace";
    // An output left by an earlier run would otherwise be read below as the result of a conversion
    // that wrote nothing.
    remove(out.c_str());
    WdRun run;
    run.result = run_conversion(request(import_filter, "token_trace", path, out, o));
    run.status = status_low(run.result.status);
    if (file_exists(out)) run.trace = read_file(out);
    return run;
}

// The bytes go to in.doc in the scratch directory, which each call overwrites. The returned WdRun
// holds the trace in memory, so it outlives the next call.
WdRun wd_trace_bytes(const std::string& import_filter, const std::string& bytes, const WdOptions& o)
{
    std::string in = wd_scratch() + "/in.doc";
    write_file(in, bytes);
    return wd_trace_file(import_filter, in, o);
}

WdRun wd_convert(const std::string& import_filter, const std::string& export_filter, const std::string& input,
                 const std::string& output, const WdOptions& o)
{
    remove(output.c_str());
    WdRun run;
    run.result = run_conversion(request(import_filter, export_filter, input, output, o));
    run.status = status_low(run.result.status);
    if (file_exists(output)) run.trace = read_file(output);
    return run;
}

std::vector<std::string> wd_body(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests for a prefix, whatever arguments follow on the line.
        // TK_DOC_START is matched as a whole line only.
        if (line.rfind("TK_PAGEFMT_", 0) == 0 || line.rfind("TK_FONT_CHANGE", 0) == 0 || line == "TK_DOC_START") continue;
        lines.push_back(line);
    }
    return lines;
}

// Walks lines once, with an index that only moves forward. Each entry of want is matched as a
// prefix, so "TK_NOTE_FOOTNOTE len=3" also accepts a line that goes on with a number. On failure
// *missing gets the first entry not found; on success it is left alone, and it must not be null.
bool wd_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want, std::string* missing)
{
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < lines.size() && lines[at].rfind(w, 0) != 0) at++;
        if (at == lines.size()) {
            *missing = w;
            return false;
        }
        // Steps past the matched line, so two equal entries in want need two lines.
        at++;
    }
    return true;
}

std::map<std::string, int> wd_words(const std::string& raw)
{
    std::string text = raw;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    // No-break and fixed-width spaces (U+00A0, U+2000..U+200B) part words as blanks do.
    for (size_t at = 0; (at = text.find("\xC2\xA0", at)) != std::string::npos;) text.replace(at, 2, " ");
    // In UTF-8 these spaces are E2 80 followed by 80 to 8B, so the third byte decides: U+2003 (E2
    // 80 83) becomes a blank, while the dash U+2013 (E2 80 93) stays.
    for (size_t at = 0; (at = text.find("\xE2\x80", at)) != std::string::npos; at++)
        if (at + 2 < text.size() && (uint8_t)text[at + 2] <= 0x8B) text.replace(at, 3, " ");
    return word_counts(text);
}

// Copies the characters outside tags in one pass. A tag that is not inline leaves a blank, so
// "a</p><p>b" gives two blanks between a and b, while "<b>x</b>y" gives "xy".
std::string wd_html_text(const std::string& html)
{
    std::string out;
    bool tag = false;
    for (size_t i = 0; i < html.size(); i++) {
        if (html.compare(i, 6, "<style") == 0) {
            size_t end = html.find("</style>", i);
            if (end == std::string::npos) break;
            // Lands on the closing '>' of the eight-character "</style>", and the loop's i++ then
            // passes it.
            i = end + 7;
            continue;
        }
        char c = html[i];
        if (c == '<') {
            // Inline tags (a letter underlined, a bold run) do not part words; the others do.
            size_t k = i + 1 + (i + 1 < html.size() && html[i + 1] == '/');
            size_t e = k;
            while (e < html.size() && isalnum((unsigned char)html[e])) e++;
            std::string name = html.substr(k, e - k);
            for (char& ch : name) ch = (char)tolower((unsigned char)ch);
            static const char* const inline_tags[] = {"span", "u", "b", "i", "font", "a", "sup", "sub", "strike",
                                                      "s", "em", "strong"};
            bool inl = false;
            for (const char* t : inline_tags) inl = inl || name == t;
            if (!inl) out += ' ';
            tag = true;
        } else if (c == '>') tag = false;
        else if (!tag) {
            // Each entity moves i to its last character and the loop's i++ passes that. Decoded
            // text is not scanned again, so "&amp;lt;" comes out as "&lt;".
            if (html.compare(i, 6, "&nbsp;") == 0) out += ' ', i += 5;
            else if (html.compare(i, 5, "&amp;") == 0) out += '&', i += 4;
            else if (html.compare(i, 4, "&lt;") == 0) out += '<', i += 3;
            else if (html.compare(i, 4, "&gt;") == 0) out += '>', i += 3;
            else if (html.compare(i, 6, "&quot;") == 0) out += '"', i += 5;
            else out += c;
        }
    }
    return out;
}

// Returns what the command printed. The exit status is dropped, so callers judge a tool by its
// text alone.
std::string wd_tool(const std::string& command)
{
    std::string out;
    run_command(command + " 2>/dev/null", &out);
    return out;
}

bool wd_have_tool(const std::string& name) { return run_command("command -v " + name + " >/dev/null 2>&1") == 0; }

// One run converts all the files. The profile lies under outdir, which keeps the run apart from
// the user's own LibreOffice settings. Exit status and messages are dropped, so callers must look
// for the converted files.
void wd_soffice(const std::string& filter, const std::string& to, const std::vector<std::string>& files,
                const std::string& outdir)
{
    std::string cmd = "cd '" + wd_scratch() + "' && soffice -env:UserInstallation=file://" + outdir +
                      "/lo-profile --headless --norestore --infilter=\"" + filter + "\" --convert-to " + to +
                      " --outdir '" + outdir + "'";
    for (const std::string& f : files) cmd += " '" + f + "'";
    run_command(cmd + " >/dev/null 2>&1");
}

std::string wd_data(const std::string& folder, const std::string& name)
{
    return std::string(XLAT_SOURCE_DIR) + "/tests/worddos/" + folder + "/data/" + name;
}

std::string wd_corpus(const std::string& folder, const std::string& name)
{
    return std::string(XLAT_CORPUS_DIR) + "/" + folder + "/" + name;
}
