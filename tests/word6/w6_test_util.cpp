// w6_test_util.cpp - helpers of the Word 6/7 import tests.
#include "w6_test_util.h"

#include <ctype.h>
#include <stdio.h>

#include <sstream>

// Runs Word documents through the conversion engine and reduces traces and LibreOffice text to
// strings, word lists and counts that tests can compare. Traces of one process share a single
// scratch directory, created on first use, where each run overwrites out.trace and in-memory
// documents overwrite in.doc. Results are therefore read into the returned W6Run before the next
// run starts, and two runs must not overlap. The trace filters work on that returned text alone,
// while the LibreOffice helpers exchange files with the tests.
static const std::string& work_dir()
{
    static const std::string dir = scratch_dir("winword6");
    return dir;
}

W6Run w6_trace_file(const std::string& path, const W6Options& options)
{
    const std::string& dir = work_dir();
    // A conversion that fails before writing anything would otherwise hand back the trace of the
    // run before it.
    remove((dir + "/out.trace").c_str());
    ConversionRequest rq = test_request("winword6_import", "token_trace", path, dir + "/out.trace");
    rq.export_flags_set = options.flags_set;
    rq.export_flags = options.export_flags;
    rq.in_code_page = options.in_code_page;
    rq.export_format = options.export_format;
    rq.faults = options.faults;
    W6Run run;
    run.result = run_conversion(rq);
    // Keeps the low 16 bits for comparison with plain status codes; the full value stays in
    // run.result.status.
    run.status = (uint16_t)(run.result.status & 0xFFFF);
    run.trace = read_file(dir + "/out.trace");
    return run;
}

W6Run w6_trace_bytes(const std::string& bytes, const W6Options& options)
{
    const std::string& dir = work_dir();
    write_file(dir + "/in.doc", bytes);
    return w6_trace_file(dir + "/in.doc", options);
}

std::vector<std::string> w6_body(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TK_PAGEFMT_", 0) == 0 || line.rfind("TK_FONT_CHANGE", 0) == 0 || line == "TK_DOC_START")
            continue;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ascii_words(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : text) {
        // Explicit ranges keep the split independent of the locale: the UTF-8 bytes of "cafés"
        // give "caf" and "s".
        bool letter = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter) {
            w += (char)c;
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

std::string trace_text(const std::string& trace)
{
    std::string text;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // The prefix takes 9 characters and the closing quote one, so TK_TEXT "ab" with its 12
        // characters yields the 2 from offset 9.
        if (line.rfind("TK_TEXT \"", 0) == 0 && line.size() >= 10) {
            std::string t = line.substr(9, line.size() - 10);
            for (size_t i = 0; i < t.size(); i++) {
                if (t[i] == '\\' && i + 1 < t.size()) {
                    if (t[i + 1] == 'x') {
                        // An escape such as \x1f becomes one blank; i += 3 stops on its last digit
                        // and the loop steps past it. Other escapes keep the character after the
                        // backslash.
                        text += ' ';
                        i += 3;
                    } else {
                        text += t[++i];
                    }
                } else {
                    text += t[i];
                }
            }
        } else if (line.rfind("TK_HYPHEN", 0) == 0) {
            text += '-';
        } else if (line.rfind("TK_SOFT_HYPHEN", 0) == 0) {
            // an optional hyphen joins the word's halves
        } else {
            text += ' ';
        }
    }
    return text;
}

std::string w6_data(const std::string& name) { return std::string(XLAT_SOURCE_DIR) + "/tests/word6/data/" + name; }
std::string w6_corpus(const std::string& name) { return std::string(XLAT_CORPUS_DIR) + "/winword6/" + name; }

bool w6_have_tool(const std::string& name) { return run_command("command -v " + name + " >/dev/null 2>&1") == 0; }

// Words as a reader sees them: split at white space (LibreOffice's narrow and fixed-width spaces
// U+2000..U+200B included), without the punctuation around them; a token of punctuation alone is none.
// Characters of symbol fonts (private-use area) are not words.
std::map<std::string, int> reader_words(const std::string& path)
{
    std::string text = read_file(path);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    // The cast matters where char is signed: a dash, E2 80 94, would otherwise compare as negative
    // and be blanked too.
    for (size_t at = 0; (at = text.find("\xE2\x80", at)) != std::string::npos; at++)
        if (at + 2 < text.size() && (uint8_t)text[at + 2] <= 0x8B) text.replace(at, 3, " ");
    // Symbol-font characters read as the private-use area U+F000..U+F0FF: no code page holds them.
    for (size_t at = 0; (at = text.find("\xEF", at)) != std::string::npos;) {
        // Lead bytes EF 80 to EF 83 cover exactly that range. After an erase the position stays
        // put, because another such character may have moved into it.
        if (at + 2 < text.size() && ((uint8_t)text[at + 1] == 0x80 || (uint8_t)text[at + 1] == 0x81 ||
                                     (uint8_t)text[at + 1] == 0x82 || (uint8_t)text[at + 1] == 0x83))
            text.erase(at, 3);
        else
            at++;
    }
    return word_counts(text);
}

void soffice_text(const std::string& dir, const std::string& filter, const std::vector<std::string>& files,
                  const std::string& outdir)
{
    // A profile inside dir keeps the run apart from any LibreOffice already open; dir must be
    // absolute to form the file URL.
    std::string cmd = "cd '" + dir + "' && soffice -env:UserInstallation=file://" + dir +
                      "/lo-profile --headless --norestore --infilter=\"" + filter +
                      "\" --convert-to txt:Text --outdir '" + outdir + "'";
    for (const std::string& f : files) cmd += " '" + f + "'";
    // Output and exit code are dropped, so callers learn of a failure from the missing .txt file.
    run_command(cmd + " >/dev/null 2>&1");
}
