// ww_test_util.cpp - conversions and independent readers for the Word for Windows tests.
#include "ww_test_util.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>

// The directory is obtained on the first call and kept in a local static, so later calls in the
// same process get the same path. Fixed file names inside it are therefore reused from one
// conversion to the next.
std::string ww_scratch()
{
    static const std::string dir = scratch_dir("winword12");
    return dir;
}

WwRun ww_trace_file(const std::string& filter, const std::string& path, const WwOptions& o)
{
    std::string out = ww_scratch() + "/out.trace";
    // The trace name is the same for every call, so an earlier trace is deleted first; otherwise a
    // conversion that wrote nothing could be judged by the previous one's output.
    remove(out.c_str());
    ConversionRequest rq = test_request(filter, "token_trace", path, out);
    rq.import_format = o.format;
    rq.export_flags_set = o.flags_set;
    rq.export_flags = o.export_flags;
    rq.export_format = o.export_format;
    rq.in_code_page = o.in_code_page;
    WwRun run;
    run.result = run_conversion(rq);
    run.status = status_low(run.result.status);
    run.trace = read_file(out);
    return run;
}

// Writes the bytes to a fixed input name that the next call overwrites, then takes the same path
// as a file on disk.
WwRun ww_trace_bytes(const std::string& filter, const std::string& file, const WwOptions& o)
{
    std::string in = ww_scratch() + "/in.doc";
    write_file(in, file);
    return ww_trace_file(filter, in, o);
}

static std::vector<std::string> split_lines(const std::string& t)
{
    std::vector<std::string> lines;
    std::istringstream in(t);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> ww_lines(const std::string& trace) { return split_lines(trace); }

std::vector<std::string> ww_only(const std::string& trace, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& l : split_lines(trace))
        for (const std::string& p : prefixes)
            if (l.compare(0, p.size(), p) == 0) {
                out.push_back(l);
                // Stops at the first matching prefix, so a line that fits several is listed once.
                break;
            }
    return out;
}

// Undoes the trace's backslash escapes: \x41 becomes A, \n a line feed, and a backslash before
// another character yields that character. A lone backslash at the end is kept.
static std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'x' && i + 2 < s.size()) {
            out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else if (c == 'n') {
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

std::string ww_trace_text(const std::string& trace)
{
    std::string t;
    for (const std::string& l : split_lines(trace)) {
        // The opening part takes 9 characters and the closing quote one, hence size less 10: a
        // 12-character line holds 2 characters of text.
        if (l.compare(0, 9, "TK_TEXT \"") == 0) t += unescape(l.substr(9, l.size() - 10));
        else if (l.compare(0, 6, "TK_TAB") == 0 || l == "TK_HARD_SPACE") t += ' ';
        else if (l == "TK_HARD_RETURN") t += '\n';
        else if (l == "TK_HYPHEN") t += '-';
        else if (l.compare(0, 13, "TK_TABLE_CELL") == 0) t += ' ';
    }
    return t;
}

// Words are runs of letters and digits; in UTF-8 text a character from U+00C0 on counts as a
// letter, signs and punctuation (bullets, dashes, the byte-order mark) do not.
std::vector<std::string> ww_words(const std::string& text)
{
    std::vector<std::string> w;
    std::string cur;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // The lead byte gives the sequence length; a stray continuation byte counts as one byte,
        // so the loop still advances.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken as a single byte, which keeps the
        // reads of the following bytes in range.
        if (i + len > text.size()) len = 1;
        uint32_t cp = c;
        if (len == 2) cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
        if (len == 3) cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
        // Four-byte characters all count as letters, so their exact code is not worked out.
        if (len == 4) cp = 0x10000;
        // C3 A9 decodes to 0xE9 and counts as a letter; 0xD7 and 0xF7 are the multiplication and
        // division signs.
        bool letter = (cp < 0x80 && isalnum((int)cp)) ||
                      (cp >= 0xC0 && cp != 0xD7 && cp != 0xF7 && !(cp >= 0x2000 && cp <= 0x2BFF) && cp != 0xFEFF);
        if (letter) {
            cur += text.substr(i, len);
        } else if (!cur.empty()) {
            w.push_back(cur);
            cur.clear();
        }
        i += len;
    }
    // A word that runs to the end of the text has no separator after it to store it.
    if (!cur.empty()) w.push_back(cur);
    return w;
}

double ww_word_survival(const std::string& reference, const std::string& text)
{
    std::map<std::string, int> have;
    for (const std::string& w : ww_words(text)) ++have[w];
    std::vector<std::string> ref = ww_words(reference);
    // An empty reference has nothing to lose, and this avoids dividing by zero.
    if (ref.empty()) return 1.0;
    size_t kept = 0;
    for (const std::string& w : ref)
        if (have[w] > 0) {
            // Each match uses up one occurrence: reference "a a b" against "a b" keeps 2 of 3
            // words.
            --have[w];
            ++kept;
        }
    return (double)kept / (double)ref.size();
}

bool ww_have_tool(const std::string& name) { return run_command("command -v " + name + " >/dev/null 2>&1") == 0; }

std::string ww_antiword(const std::string& path)
{
    std::string out;
    if (run_command("antiword -w 0 '" + path + "' 2>/dev/null", &out) != 0) return "";
    return out;
}

std::vector<std::string> ww_libreoffice_batch(const std::vector<std::string>& paths, const std::string& filter,
                                              const std::string& format)
{
    // One LibreOffice run for every file: starting it costs far more than converting a small document.
    std::string dir = ww_scratch() + "/lo_" + format.substr(0, format.find(':'));
    // Emptied before each run, so output left by an earlier batch can't pass for this one's.
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    std::string names, ext = format.substr(0, format.find(':'));
    for (size_t i = 0; i < paths.size(); ++i) {
        // Numbered names keep inputs with equal base names apart and tie each output to its index.
        std::string name = "in" + std::to_string(i) + ".doc";
        write_file(dir + "/" + name, read_file(paths[i]));
        names += " " + name;
    }
    std::string inf = filter.empty() ? "" : " --infilter=\"" + filter + "\"";
    // HOME points into the batch directory, so the user's own profile stays out of the run. The
    // time limit grows with the batch: 3 files get 240 seconds. The exit status is ignored, as
    // each output file is checked below.
    run_command("cd '" + dir + "' && HOME='" + dir + "' timeout " + std::to_string(180 + 20 * paths.size()) +
                " soffice --headless" + inf + " --convert-to " + format + names + " --outdir '" + dir +
                "' >/dev/null 2>&1");
    std::vector<std::string> out;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string f = dir + "/in" + std::to_string(i) + "." + ext;
        out.push_back(file_exists(f) ? read_file(f) : "");
    }
    return out;
}

std::string ww_libreoffice_text(const std::string& path, const std::string& filter)
{
    return ww_libreoffice_batch({path}, filter, "txt:Text")[0];
}

std::string ww_libreoffice_html(const std::string& path, const std::string& filter)
{
    return ww_libreoffice_batch({path}, filter, "html")[0];
}
