// wp5_damage_test.cpp - WordPerfect 5.x import of truncated and corrupted copies of the real samples:
// each ends with a status or a partial document, never a crash, a hang or a leak.
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>

#include "wp5_test_util.h"

namespace {

const char* SAMPLES[] = {"test5.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "texchars.wp",
                         "FormTab5FE.wp"};

uint32_t document_offset(const std::string& file)
{
    return (uint8_t)file[4] | (uint8_t)file[5] << 8 | (uint8_t)file[6] << 16 | (uint32_t)(uint8_t)file[7] << 24;
}

TraceRun convert(const std::string& bytes, const char* name)
{
    TraceOptions options;
    if (std::string(name) == "FormTab5FE.wp") options.format = FMT_WP51_DBCS;
    options.flags_set = true;
    options.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;  // every packet is read
    auto start = std::chrono::steady_clock::now();
    TraceRun run = wp5_trace_bytes(bytes, options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0) << name;
    EXPECT_EQ(run.result.leaked_blocks, 0u) << name;
    EXPECT_EQ(run.result.bad_releases, 0u) << name;
    return run;
}

bool expected_status(uint16_t s) { return s == ST_OK || s == ST_END_OF_INPUT || s == ST_BAD_FORMAT; }

TEST(Wp5Damage, TruncatedSamples)
{
    for (const char* name : SAMPLES) {
        std::string file = read_file(data_dir() + "/" + name);
        ASSERT_GT(file.size(), 100u) << name;
        uint32_t doc = document_offset(file);
        std::vector<size_t> cuts = {8, 20, 66};
        for (int k = 1; k < 24; ++k) cuts.push_back(file.size() * k / 24);
        for (size_t cut : cuts) {
            TraceRun run = convert(file.substr(0, cut), name);
            EXPECT_TRUE(expected_status(run.status)) << name << " cut at " << cut << ": " << run.status;
            // The end of the input inside the header or the prefix is a damaged file.
            if (cut < doc) {
                EXPECT_EQ(run.status, ST_BAD_FORMAT) << name << " cut at " << cut;
            }
        }
    }
}

TEST(Wp5Damage, CorruptedSamples)
{
    for (const char* name : SAMPLES) {
        std::string file = read_file(data_dir() + "/" + name);
        uint32_t doc = document_offset(file);
        for (uint32_t k = 0; k < 32; ++k) {
            std::string bad = file;
            // Half the damage in the prefix (index entries, packet lengths), half in the body.
            size_t at = k % 2 ? 16 + (k * 7919u) % (doc > 16 ? doc - 16 : 1) : doc + (k * 104729u) % (file.size() - doc);
            for (size_t i = at; i < at + 3 && i < bad.size(); ++i) bad[i] = (char)(bad[i] ^ (0x5A + k));
            TraceRun run = convert(bad, name);
            EXPECT_TRUE(expected_status(run.status) || run.status == ST_PROTECTED) << name << " at " << at << ": "
                                                                                    << run.status;
        }
    }
}

// The text runs of a trace joined, as the trace writes them.
std::string trace_text(const std::string& trace)
{
    std::string text;
    for (const std::string& line : trace_lines(trace)) {
        if (line.compare(0, 9, "TK_TEXT \"") != 0) continue;
        size_t end = line.rfind('"');
        if (end > 9) text += line.substr(9, end - 9);
    }
    return text;
}

// True when every bracket token of the trace that opens (with a record) is closed by a bare token of
// the same name, innermost first.
bool brackets_balanced(const std::string& trace, std::string* why)
{
    static const char* const KINDS[] = {"TK_AUX_BRACKET", "TK_HF_", "TK_NOTE_FOOTNOTE", "TK_NOTE_ENDNOTE",
                                        "TK_GEN_TOA_ENTRY", "TK_MISC_COMMENT", "TK_BOX_FIGURE", "TK_BOX_TABLE",
                                        "TK_BOX_TEXT", "TK_BOX_USER", "TK_BOX_EQUATION", "TK_BOX_HLINE",
                                        "TK_BOX_VLINE", "TK_BOXTEXT", "TK_MARK_CAPTION", "TK_DBCS_OVERLAY"};
    std::vector<std::string> open;
    for (const std::string& line : trace_lines(trace)) {
        std::string name = line.substr(0, line.find(' '));
        bool bracket = false;
        for (const char* k : KINDS) bracket = bracket || name.compare(0, strlen(k), k) == 0;
        if (!bracket || name == "TK_BOX_NUMBER" || name == "TK_NOTE_NUMBER") continue;
        if (!open.empty() && open.back() == name && line == name) {
            open.pop_back();
        } else {
            open.push_back(name);
        }
    }
    if (!open.empty()) *why = open.back() + " left open";
    return open.empty();
}

// A document cut inside its body keeps every word before the cut, closes the brackets it opened and
// ends normally; a cut inside a code or group is reported as a loss of kind ST_BAD_FORMAT.
TEST(Wp5Damage, CutBodiesKeepTheTextBeforeTheCut)
{
    const std::string files[] = {std::string(XLAT_CORPUS_DIR) + "/wordperfect51/testWordPerfect_51_52.doc",
                                 data_dir() + "/test5.wp", data_dir() + "/equation5.wp"};
    for (const std::string& path : files) {
        std::string file = read_file(path);
        ASSERT_GT(file.size(), 100u) << path;
        TraceRun whole = convert(file, "whole");
        ASSERT_EQ(whole.status, ST_OK) << path;
        std::string full = trace_text(whole.trace);
        uint32_t doc = document_offset(file);
        size_t kept_before = 0, reported = 0;
        const int CUTS = 106;
        for (int k = 1; k < CUTS; ++k) {
            size_t cut = doc + (file.size() - doc) * k / CUTS;
            TraceRun run = convert(file.substr(0, cut), "cut");
            EXPECT_EQ(run.status, ST_OK) << path << " cut at " << cut;
            std::string text = trace_text(run.trace);
            EXPECT_EQ(full.compare(0, text.size(), text), 0) << path << " cut at " << cut << ": not the start of the text";
            EXPECT_GE(text.size(), kept_before) << path << " cut at " << cut;
            kept_before = text.size();
            std::string why;
            EXPECT_TRUE(brackets_balanced(run.trace, &why)) << path << " cut at " << cut << ": " << why;
            ASSERT_LE(run.result.losses.size(), 1u);
            if (!run.result.losses.empty()) {
                EXPECT_EQ(run.result.losses[0].kind, (Status)ST_BAD_FORMAT);
                EXPECT_EQ(run.result.losses[0].count, 1u);
                ++reported;
            }
        }
        EXPECT_GT(reported, 0u) << path;  // most cuts fall inside a code or group
        EXPECT_GT(kept_before, full.size() * 3 / 4) << path;
    }
}

// Group lengths that wrap, skip backwards or point past the input.
TEST(Wp5Damage, HostileLengths)
{
    struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"length 0xFFFF at the top", bytes({0xD9, 2, 0xFF, 0xFF}) + "tail"},
        {"nested length larger than the outer", wp5_group(0xD5, 0, std::string(15, '\0') + bytes({0xD9, 2, 0xF0, 0x7F}) + "x")},
        {"nested length below 4", wp5_group(0xD6, 0, bytes({0, 1, 0, 0, 0xFF, 0xFF}) + std::string(9, '\0') +
                                                         bytes({0xD3, 1, 1, 0}) + "x")},
        {"note count past the group", wp5_group(0xD6, 0, bytes({0, 1, 0, 200}) + "x")},
        {"table with 65535 columns", wp5_group(0xD2, 11, bytes({0, 0, 0xFF, 0xFF}) + std::string(40, '\x01'))},
        {"caption longer than the box", wp5_group(0xDA, 0, std::string(115, '\0') + le16(0xFFF0) + "cap")},
        {"box text longer than its group", wp5_group(0xDF, 0, le16(0) + le16(0) + le16(0) + le16(0x7FFF) + "t")},
        {"marker longer than its group", wp5_group(0xFE, 0, bytes({0xFD, 5, 0xFF, 0xFF}) + "m")},
        {"deep brackets", [] {
             std::string s = "core";
             for (int i = 0; i < 200; ++i) s = wp5_group(0xD9, 2, le16(10) + bytes({1}) + s);
             return s;
         }()},
    };
    for (auto& c : cases) {
        Wp5Doc doc;
        doc.body = c.body;
        TraceRun run = convert(wp5_file(doc), c.name);
        EXPECT_TRUE(expected_status(run.status)) << c.name << ": " << run.status;
    }
}

// A failing read or allocation of the engine ends the conversion with its status, without leaks.
TEST(Wp5Damage, EngineFailuresArePassedOn)
{
    std::string dir = scratch_dir("wp5-faults");
    // The input is read a block at a time: each of the reads of a clean run fails once, in turn.
    ConversionResult clean = run_conversion(
        test_request("wordperfect5_import", "token_trace", data_dir() + "/prn_test5.wp", dir + "/out.trace"));
    ASSERT_EQ(status_low(clean.status), ST_OK);
    ASSERT_GE(clean.reads, 2u);
    for (uint32_t k = 1; k <= clean.reads; k++) {
        ConversionRequest rq = test_request("wordperfect5_import", "token_trace", data_dir() + "/prn_test5.wp",
                                            dir + "/out.trace");
        rq.faults.fail_read = k;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(status_low(r.status), 21) << "read " << k;  // HOST_READ_FAILED, unchanged
        EXPECT_EQ(r.leaked_blocks, 0u) << "read " << k;
    }
    // The export side's failing write comes back through put_token and ends the import with it.
    ConversionRequest wr = test_request("wordperfect5_import", "token_trace", data_dir() + "/prn_test5.wp",
                                        dir + "/out.trace");
    wr.faults.fail_write = 1;
    ConversionResult w = run_conversion(wr);
    EXPECT_NE(status_low(w.status), ST_OK);
    EXPECT_FALSE(conversion_succeeded(w.status));
    EXPECT_EQ(w.leaked_blocks, 0u);
    for (uint32_t k = 1; k <= 4; ++k) {
        ConversionRequest rq = test_request("wordperfect5_import", "token_trace", data_dir() + "/prn_test5.wp",
                                            dir + "/out.trace");
        rq.faults.fail_allocation = k;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.leaked_blocks, 0u) << "allocation " << k;
        EXPECT_EQ(r.bad_releases, 0u) << "allocation " << k;
    }
}

}  // namespace
