// wp6_test_util.cpp - fixtures for the WordPerfect 6.x tests.
#include "wp6_test_util.h"

#include <stdio.h>

#include <map>
#include <sstream>

// Builds WordPerfect 6 files in memory, runs them through the engine and reduces the resulting
// token trace to lines, words or plain text. Numbers go in low byte first, and wp6_file lays out
// header, index, packet data and body in that order. wp6_trace_bytes writes such a file and hands
// over to wp6_trace_file, whose trace the line and text helpers cut down for comparison.
// wp6_packet_data goes the other way, finding a packet in a file through its index. Runs share one
// input and one output path, so they must not overlap.
std::string le16(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
std::string le32(uint32_t v) { return le16((uint16_t)v) + le16((uint16_t)(v >> 16)); }

std::string wp6_group(uint8_t code, uint8_t sub, const std::string& fixed, const std::vector<uint16_t>& ids,
                      const std::string& optional, uint8_t flags)
{
    std::string head;
    if (!ids.empty()) {
        // Bit 0x80 goes with the id list, a count byte and the ids ahead of the fixed data, so it
        // is set here whenever there are ids.
        flags |= 0x80;
        head += (char)ids.size();
        for (uint16_t id : ids) head += le16(id);
    }
    // The size covers the whole group, its own two copies included: 5 leading bytes, the ids, a
    // 2-byte fixed size, the data and 3 closing bytes. One id and 4 fixed bytes give 5 + 3 + 2 + 4
    // + 0 + 3 = 17.
    uint16_t size = (uint16_t)(5 + head.size() + 2 + fixed.size() + optional.size() + 3);
    return std::string{(char)code, (char)sub} + le16(size) + std::string(1, (char)flags) + head +
           le16((uint16_t)fixed.size()) + fixed + optional + le16(size) + std::string(1, (char)code);
}

std::string wp6_subdoc(const std::string& codes) { return le16(1) + le32(10) + le32((uint32_t)codes.size()) + codes; }

std::string wp6_file(const Wp6Doc& doc)
{
    uint32_t index_at = doc.index_offset ? doc.index_offset : 16;
    uint32_t n = (uint32_t)doc.packets.size() + 1;
    // Index entries hold absolute offsets, so the index length must be known before a packet is
    // placed. One 10-byte packet and no index_offset give n = 2, data at 16 + 28 = 44 and the body
    // at 54. A nonzero index_offset must be at least 16, the header's length, for the offsets to
    // fit.
    uint32_t at = index_at + 14 * n;
    std::string index = std::string{2, 0} + le16((uint16_t)n) + le16(0) + le32(14 * n) + le32(0);
    std::string data;
    for (const Wp6Packet& p : doc.packets) {
        index += std::string{8, (char)p.type} + le16(p.uses) + le16(0) + le32((uint32_t)p.data.size()) +
                 le32(at + (uint32_t)data.size());
        data += p.data;
    }
    uint32_t body = at + (uint32_t)data.size();
    std::string header = std::string("\xFFWPC", 4) + le32(body) + bytes({1, 0x0A, 2, 0}) + le16(doc.key) +
                         le16(doc.index_offset);
    std::string gap(index_at > 16 ? index_at - 16 : 0, '\0');
    return header + gap + index + data + doc.body;
}

std::string scratch6()
{
    static const std::string dir = scratch_dir("wp6");
    return dir;
}

Wp6Run wp6_trace_file(const std::string& path, uint16_t export_flags, bool flags_set)
{
    std::string out = scratch6() + "/out.trace";
    // A trace left by an earlier run could otherwise pass for this run's output when the
    // conversion writes none.
    remove(out.c_str());
    ConversionRequest rq = test_request("wordperfect6_import", "token_trace", path, out);
    rq.export_flags_set = flags_set;
    rq.export_flags = export_flags;
    Wp6Run run;
    run.result = run_conversion(rq);
    run.status = status_low(run.result.status);
    run.trace = read_file(out);
    return run;
}

Wp6Run wp6_trace_bytes(const std::string& file, uint16_t export_flags, bool flags_set)
{
    write_file(scratch6() + "/in.wpd", file);
    return wp6_trace_file(scratch6() + "/in.wpd", export_flags, flags_set);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> body_lines(const std::string& trace)
{
    std::vector<std::string> all = lines_of(trace), out;
    // The first initial-codes line opens the bracket and the second closes it; a trace with fewer
    // than two yields nothing.
    int brackets = 0;
    for (const std::string& l : all) {
        if (l.rfind("TK_DOC_INITIAL_CODES", 0) == 0) {
            ++brackets;
            continue;
        }
        if (brackets < 2 || l.rfind("TK_DOC_BINDING", 0) == 0) continue;
        out.push_back(l);
    }
    return out;
}

bool have_tool(const std::string& name) { return run_command("command -v " + name + " >/dev/null 2>&1") == 0; }

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> w;
    std::istringstream in(text);
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

double word_share(const std::vector<std::string>& want, const std::vector<std::string>& got)
{
    // A match uses up one occurrence: want {a, a, b} against got {a, b, c} finds 2 of 3.
    std::map<std::string, int> have;
    for (const std::string& w : got) ++have[w];
    size_t found = 0;
    for (const std::string& w : want)
        if (have[w]-- > 0) ++found;
    return want.empty() ? 1.0 : (double)found / (double)want.size();
}

std::string trace_text(const std::string& trace)
{
    std::string out;
    for (const std::string& l : lines_of(trace)) {
        if (l.rfind("TK_TEXT \"", 0) == 0) {
            // Drops the 9 characters up to the opening quote and the closing quote itself, hence
            // 10 less than the line's length.
            std::string t = l.substr(9, l.size() - 10);
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i] == '\\' && i + 1 < t.size()) {
                    char c = t[++i];
                    if (c == 'x' && i + 2 < t.size()) {
                        out += (char)strtol(t.substr(i + 1, 2).c_str(), nullptr, 16);
                        i += 2;
                    } else {
                        out += c;
                    }
                } else {
                    out += t[i];
                }
            }
            continue;
        }
        std::string name = l.substr(0, l.find(' '));
        // Attributes and fonts sit inside words; everything else separates them.
        if (name.rfind("TK_ATTR_", 0) == 0 || name == "TK_FONT_CHANGE" || name == "TK_FONT_COLOR") continue;
        if (name == "TK_EXT_CHAR") out += "\x80";
        else out += ' ';
    }
    return out;
}

std::string wp6_tiny_wpg()
{
    return std::string("\xFFWPC", 4) + le32(16) + bytes({1, 0x16, 1, 0, 0, 0, 0, 0}) + bytes({0x0F, 6, 1, 0}) +
           le16(1200) + le16(1200) + bytes({0x05, 8}) + le16(0) + le16(0) + le16(1200) + le16(1200) + bytes({0x10, 0});
}

std::string wp6_packet_data(const std::string& file, uint8_t type)
{
    auto u16 = [&](size_t at) { return at + 2 <= file.size() ? (uint32_t)((uint8_t)file[at] | (uint8_t)file[at + 1] << 8) : 0u; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t index = u16(14) < 16 ? 16 : u16(14);
    uint32_t n = u16(index + 2);
    // Entry 0 describes the index itself, so packets start at 1.
    for (uint32_t i = 1; i < n; ++i) {
        size_t e = index + 14 * (size_t)i;
        if (e + 14 > file.size()) break;
        if ((uint8_t)file[e + 1] != type) continue;
        uint32_t length = u32(e + 6), offset = u32(e + 10);
        // Testing the offset first keeps the subtraction from wrapping below zero.
        if (offset > file.size() || length > file.size() - offset) return "";
        return file.substr(offset, length);
    }
    return "";
}
