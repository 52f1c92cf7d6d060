// japanese_test_util.h - what the tests of the Japanese family share: a conversion of a fixture or
// a token script through the engine, the output (and companions beside it) read back, and Shift-JIS
// text decoded by iconv.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace jp_test {

inline uint32_t u16(const std::string& s, size_t at) { return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8; }
inline uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }

struct Run {
    uint16_t status;
    std::string output;
    std::vector<ConversionLoss> losses;
    std::string path;  // of the output, in a scratch folder kept until the next conversion
};

// The companion file with extension ext ("ATR") beside a run's output, "" when there is none.
inline std::string companion(const Run& r, const std::string& ext)
{
    size_t slash = r.path.rfind('/'), dot = r.path.rfind('.');
    std::string stem = dot != std::string::npos && dot > slash ? r.path.substr(0, dot) : r.path;
    return file_exists(stem + "." + ext) ? read_file(stem + "." + ext) : "";
}

// The settings of a conversion beyond its filters and files; -1 leaves each as the engine has it.
struct Options {
    int import_format = -1;
    int export_format = -1;
    int32_t out_code_page = -1;
    int32_t in_code_page = -1;
    int export_flags = -1;
    std::string scratch = "jp";  // the scratch folder's name: a run read back needs another
};

// input converted by `from` to `to` into a scratch file named `name`.
inline Run convert(const std::string& from, const std::string& to, const std::string& input, const Options& o = {},
                   const std::string& name = "out")
{
    std::string dir = scratch_dir(o.scratch);
    std::string out = dir + "/" + name;
    ConversionRequest rq = test_request(from, to, input, out);
    if (o.import_format >= 0) rq.import_format = (uint16_t)o.import_format;
    if (o.export_format >= 0) rq.export_format = (uint16_t)o.export_format;
    rq.out_code_page = o.out_code_page;
    rq.in_code_page = o.in_code_page;
    if (o.export_flags >= 0) {
        rq.export_flags_set = true;
        rq.export_flags = (uint16_t)o.export_flags;
    }
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << input;
    return Run{status_low(r.status), file_exists(out) ? read_file(out) : "", r.losses, out};
}

// A token script written to a scratch file and converted by `to`.
inline Run convert_script(const std::string& script, const std::string& to, const Options& o = {},
                          const std::string& name = "out")
{
    std::string in = scratch_dir("jp-script") + "/in.txt";
    write_file(in, script);
    return convert("token_script", to, in, o, name);
}

// The losses of a run, one "what: count" a line.
inline std::string losses_of(const Run& r)
{
    std::string s;
    for (const ConversionLoss& l : r.losses) s += l.what + ": " + std::to_string(l.count) + "\n";
    return s;
}

inline std::string utf8_of(const std::string& cp932)
{
    std::string path = scratch_dir("jp-iconv") + "/t.txt";
    write_file(path, cp932);
    std::string utf8;
    EXPECT_EQ(run_command("iconv -f CP932 -t UTF-8 " + path, &utf8), 0) << "iconv could not decode the text";
    return utf8;
}

}  // namespace jp_test
