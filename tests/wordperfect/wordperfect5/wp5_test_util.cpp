// wp5_test_util.cpp - fixtures for the WordPerfect 5.x import tests.
#include "wp5_test_util.h"

#include <stdio.h>

#include <sstream>

// Low byte first, built by shifts, so the bytes don't depend on the host's byte order.
std::string le16(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
std::string le32(uint32_t v) { return le16((uint16_t)v) + le16((uint16_t)(v >> 16)); }

std::string wp5_group(uint8_t code, uint8_t sub, const std::string& content)
{
    // The length counts what follows the first length field: content plus the four closing bytes.
    // Three content bytes give 7, in a group of 11 bytes; content over 65531 bytes would wrap the
    // field.
    uint16_t length = (uint16_t)(content.size() + 4);
    return std::string{(char)code, (char)sub} + le16(length) + content + le16(length) +
           std::string{(char)sub, (char)code};
}

std::string wp5_file(const Wp5Doc& doc)
{
    size_t blocks = (doc.packets.size() + 3) / 4;
    // Without packets there is still one index block, its four entries all zero.
    if (blocks == 0) blocks = 1;
    // Packet data starts after the 16-byte header and the 50-byte blocks (10 bytes of block
    // header, four 10-byte entries). Five packets take two blocks, so data starts at 116.
    uint32_t at = 16 + 50 * (uint32_t)blocks;
    std::string index, data;
    for (size_t b = 0; b < blocks; ++b) {
        // File offset of the next block, 0 in the last: with two blocks, 66 and then 0.
        uint32_t next = b + 1 < blocks ? 16 + 50 * (uint32_t)(b + 1) : 0;
        index += le16(0xFFFB) + le16(5) + le16(50) + le32(next);
        for (size_t i = 0; i < 4; ++i) {
            size_t k = b * 4 + i;
            if (k < doc.packets.size()) {
                const Wp5Packet& p = doc.packets[k];
                // An override changes only the length in the index; later offsets still advance by
                // the real data size.
                uint32_t len = p.length_override != 0xFFFFFFFF ? p.length_override : (uint32_t)p.data.size();
                index += le16(p.type) + le32(len) + le32(at + (uint32_t)data.size());
                data += p.data;
            } else {
                index += std::string(10, '\0');
            }
        }
    }
    uint32_t doc_offset = at + (uint32_t)data.size();
    std::string header = std::string("\xFFWPC", 4) + le32(doc_offset) + bytes({1, doc.file_type, 0, doc.minor}) +
                         le16(doc.key) + le16(0);
    return header + index + data + doc.body;
}

// One scratch folder for the whole test program: the files in it are rewritten by every run.
static const std::string& work_dir()
{
    // Initialised on the first call only, so later runs share the folder.
    static const std::string dir = scratch_dir("wp5");
    return dir;
}

TraceRun wp5_trace_file(const std::string& path, const TraceOptions& options)
{
    const std::string& dir = work_dir();
    // A trace left by an earlier run must not pass for this one's if the conversion writes
    // nothing.
    remove((dir + "/out.trace").c_str());
    ConversionRequest rq = test_request("wordperfect5_import", "token_trace", path, dir + "/out.trace");
    rq.import_format = options.format;
    rq.export_flags_set = options.flags_set;
    rq.export_flags = options.export_flags;
    rq.no_prefix = options.no_prefix;
    TraceRun run;
    run.result = run_conversion(rq);
    // The unreduced status stays available in run.result.
    run.status = status_low(run.result.status);
    run.trace = read_file(dir + "/out.trace");
    return run;
}

TraceRun wp5_trace_bytes(const std::string& file, const TraceOptions& options)
{
    const std::string& dir = work_dir();
    write_file(dir + "/in.wp", file);
    return wp5_trace_file(dir + "/in.wp", options);
}

std::vector<std::string> trace_lines(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string data_dir() { return std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5/data"; }

bool have_tool(const std::string& name)
{
    // The shell's exit status gives the answer; the output is discarded.
    return run_command("command -v " + name + " >/dev/null 2>&1") == 0;
}
