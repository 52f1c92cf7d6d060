// dca_test_util.cpp - DCA fixtures for the tests.
#include "dca_test_util.h"

#include <stdio.h>

#include <sstream>

// Builds DCA input as byte strings and runs it through the conversion engine. The small builders
// nest: numbers go into field bodies, fields into a document, and a length is taken from the
// finished body, so inner parts must be complete before they are wrapped. The conversion helpers
// write the bytes to a scratch directory kept for the whole process, convert them and read the
// output back. The iconv helper uses the same directory and gives an independent reading of the
// text to compare with.
std::string be16(uint16_t v) { return std::string{(char)(v >> 8), (char)(v & 0xFF)}; }

// ASCII 0x20..0x7E in code page 500, as iconv gives it.
static const char k_cp500[] =
    "\x40\x4F\x7F\x7B\x5B\x6C\x50\x7D\x4D\x5D\x5C\x4E\x6B\x60\x4B\x61\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9"
    "\x7A\x5E\x4C\x7E\x6E\x6F\x7C\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xE2"
    "\xE3\xE4\xE5\xE6\xE7\xE8\xE9\x4A\xE0\x5A\x5F\x6D\x79\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94"
    "\x95\x96\x97\x98\x99\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xC0\xBB\xD0\xA1";

// Bytes outside 0x20..0x7E pass through unchanged. 'A' (0x41) takes entry 33, 0xC1; 0x7F must stay
// out, since its index would be the literal's closing null.
std::string ebcdic(const std::string& ascii)
{
    std::string out;
    for (unsigned char c : ascii) out.push_back(c >= 0x20 && c < 0x7F ? k_cp500[c - 0x20] : (char)c);
    return out;
}

std::string field(uint8_t cls, uint8_t type, const std::string& body)
{
    // The length counts its own two bytes plus class, type and flag, hence the 5: an empty body
    // gives 00 05. Bodies above 65530 bytes would wrap.
    return be16((uint16_t)(body.size() + 5)) + std::string{(char)cls, (char)type, 0} + body;
}

std::string seq(uint8_t cls, uint8_t fn, const std::string& params)
{
    // The length leaves out 0x2B and the class, so two parameter bytes give 4. iconv_words() steps
    // over sequences by this same count.
    return std::string{0x2B, (char)cls, (char)(params.size() + 2), (char)fn} + params;
}

std::string page_layout(const DcaLayout& l, bool block)
{
    return field(0xE5, 0x07, (block ? "" : std::string(4, '\0')) + be16(l.width) + be16(l.depth) +
                                 be16(l.first_baseline) + be16(l.first_baseline) + be16(l.last_baseline));
}

std::string line_format(const DcaLayout& l, bool block)
{
    // The block form drops the two leading zeros and writes the value 100 in one byte instead of
    // two, so its body is 22 bytes against 25.
    std::string b = (block ? "" : std::string(2, '\0')) + be16(l.font_id) + be16(l.char_width) +
                    std::string(1, (char)l.font_type) + be16(337) + be16(256) + be16(l.left) + be16(l.right) +
                    be16(l.line_height) + std::string{(char)l.spacing, (char)l.flow, 0, 7} +
                    (block ? bytes({100}) : be16(100)) + std::string{(char)l.justify, 4};
    if (l.point_size_tail) b += std::string(4, '\0') + std::string(1, '\0') + be16(240);
    return field(0xE6, 0x01, b);
}

std::string tab_stops(const DcaLayout& l, bool block)
{
    std::string b = block ? "" : bytes({0, 0});
    for (uint16_t c : l.tab_columns) b += std::string(1, '\0') + be16(c);
    return field(0xE6, 0x02, b);
}

std::string text_group(const std::string& digits, const std::string& units)
{
    // The units follow the field and are not part of its body: with six digits its length is 11
    // whatever comes after.
    return field(0xE1, 0x04, ebcdic(digits)) + units;
}

std::string text_unit(const std::string& text) { return field(0xE8, 0x07, text); }

std::string dca_document(const std::string& body, const DcaLayout& l, const std::string& extra)
{
    // `extra` goes inside the E2 01 body so that this field's length covers it.
    std::string params = page_layout(l) + line_format(l) + tab_stops(l) + extra;
    std::string doc_params = be16(337) + be16(256) + std::string(15, '\0') + be16(0xFFFF) + ebcdic("900000");
    return field(0xE1, 0x03) + field(0xE2, 0x05, doc_params) + field(0xE1, 0x03) + field(0xE2, 0x01, params) +
           body + field(0xE1, 0x06) + text_unit("\x0C");
}

std::string block_file(const std::vector<DcaBlock>& blocks)
{
    std::string out;
    for (const DcaBlock& b : blocks) {
        // Longer content is cut and shorter is filled with zeros, so block n, counted from 0,
        // starts at n * 512.
        std::string content = b.content.substr(0, 510);
        content.resize(510, '\0');
        out += bytes({0xFF, 0xFF}) + content;
    }
    return out;
}

std::string chain_record(uint16_t next, const std::vector<ChainEntry>& entries)
{
    std::string body = be16(next) + std::string(1, (char)entries.size()) + std::string(3, '\0');
    for (const ChainEntry& e : entries) {
        body += be16(e.block) + std::string(2, '\0');
        // Two digits share a byte, the first in the high half: "000100" becomes 00 01 00. With its
        // block number and two zeros an entry takes 7 bytes, so a record is 10 + 7n bytes and 71
        // entries are the most that fit a block.
        for (int i = 0; i < 6; i += 2) body.push_back((char)(((e.digits[i] - '0') << 4) | (e.digits[i + 1] - '0')));
    }
    return be16((uint16_t)(body.size() + 4)) + bytes({0x40, 0x00}) + body;
}

static const std::string& work_dir()
{
    static const std::string dir = scratch_dir("dca");
    return dir;
}

static TraceRun run(const std::string& file, uint16_t format, const std::string& to)
{
    const std::string& dir = work_dir();
    write_file(dir + "/in.dca", file);
    // An output left by an earlier run would otherwise be read as this run's trace if the
    // conversion wrote nothing.
    remove((dir + "/out").c_str());
    ConversionRequest rq = test_request("dca_import", to, dir + "/in.dca", dir + "/out");
    rq.import_format = format;
    TraceRun r;
    r.result = run_conversion(rq);
    r.status = status_low(r.result.status);
    r.trace = file_exists(dir + "/out") ? read_file(dir + "/out") : std::string();
    return r;
}

TraceRun dca_trace_bytes(const std::string& file, uint16_t format) { return run(file, format, "token_trace"); }
TraceRun dca_text_bytes(const std::string& file, uint16_t format) { return run(file, format, "plain_text_export"); }

std::vector<std::string> trace_lines(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

std::vector<std::string> iconv_words(const std::string& text)
{
    std::string clean;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == 0x2B && i + 2 < text.size()) {  // a control sequence: 0x2B, class, length
            // The length sits at i + 2 and counts itself. With length 3 the sequence ends at i +
            // 4, which this step reaches, and the loop's increment then leaves it. The blank put
            // in its place keeps the neighbouring words apart.
            i += 1 + (unsigned char)text[i + 2];
            clean.push_back('\x40');
            continue;
        }
        clean.push_back(c < 0x40 ? '\x40' : (char)c);
    }
    const std::string& dir = work_dir();
    write_file(dir + "/text.ebc", clean);
    std::string out;
    run_command("iconv -f IBM500 -t UTF-8 '" + dir + "/text.ebc'", &out);
    return words_of(out);
}

bool have_tool(const std::string& name) { return run_command("command -v " + name + " >/dev/null 2>&1") == 0; }
