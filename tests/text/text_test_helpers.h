// text_test_helpers.h - conversions through the engine for the plain-text filter tests.
// Each helper writes the input into a scratch folder, converts it and returns the output bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "formats.h"
#include "test_support.h"

struct TextRun {
    ConversionResult result;
    std::string output;  // empty when the conversion failed
};

// `adjust` may change the request (code pages, line width, faults) before it runs.
template <typename Adjust>
TextRun convert_bytes(const std::string& dir, const std::string& from, uint16_t from_format, const std::string& to,
                      uint16_t to_format, const std::string& input, Adjust adjust)
{
    std::string in = dir + "/input.bin", out = dir + "/output.bin";
    write_file(in, input);
    remove(out.c_str());
    ConversionRequest rq = test_request(from, to, in, out);
    rq.import_format = from_format;
    rq.export_format = to_format;
    adjust(rq);
    TextRun run;
    run.result = run_conversion(rq);
    EXPECT_EQ(run.result.leaked_blocks, 0u) << from << " -> " << to;
    EXPECT_EQ(run.result.bad_releases, 0u);
    if (run.result.status == ST_OK) run.output = read_file(out);
    return run;
}

inline TextRun convert_bytes(const std::string& dir, const std::string& from, uint16_t from_format,
                             const std::string& to, uint16_t to_format, const std::string& input)
{
    return convert_bytes(dir, from, from_format, to, to_format, input, [](ConversionRequest&) {});
}

// Text through plain_text_import into plain_text_export.
inline TextRun text_to_text(const std::string& dir, uint16_t from_format, uint16_t to_format, const std::string& input)
{
    return convert_bytes(dir, "plain_text_import", from_format, "plain_text_export", to_format, input);
}

// Tokens of a TokenFeed into plain_text_export.
inline TextRun tokens_to_text(const std::string& dir, uint16_t to_format, const std::string& feed)
{
    return convert_bytes(dir, "token_feed", 0, "plain_text_export", to_format, feed);
}
