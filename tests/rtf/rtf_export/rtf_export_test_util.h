// rtf_export_test_util.h - helpers of the RTF export tests: scripts through the engine, and a reader
// of the RTF written that checks its group structure.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

// Runs a token script through rtf_export; the RTF written goes to *rtf.
inline ConversionResult rtf_from_script(const std::string& name, const std::string& script, std::string* rtf,
                                        const FaultPlan& faults = FaultPlan())
{
    std::string dir = scratch_dir(name);
    write_file(dir + "/in.tks", script);
    ConversionRequest rq = test_request("token_script", "rtf_export", dir + "/in.tks", dir + "/out.rtf");
    rq.faults = faults;
    ConversionResult r = run_conversion(rq);
    *rtf = file_exists(dir + "/out.rtf") ? read_file(dir + "/out.rtf") : std::string();
    return r;
}

// Walks the RTF's groups: every unescaped brace counts, "\'hh" and control symbols are skipped.
// True when the groups nest and the outermost group closes at the last byte; no control byte (but
// CR and LF) occurs anywhere.
inline bool rtf_groups_balanced(const std::string& rtf, std::string* why)
{
    int depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        unsigned char c = (unsigned char)rtf[i];
        if (c < 0x20 && c != '\r' && c != '\n') {
            *why = "control byte at " + std::to_string(i);
            return false;
        }
        if (c == '\\') {
            ++i;  // the escaped character or the first letter of a control word
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') {
            if (--depth < 0) {
                *why = "group closed twice at " + std::to_string(i);
                return false;
            }
            if (depth == 0 && i + 1 != rtf.size()) {
                *why = "outer group closes early at " + std::to_string(i);
                return false;
            }
        }
    }
    if (depth != 0) *why = "groups left open: " + std::to_string(depth);
    return depth == 0;
}

// The number of times `what` occurs in `text`.
inline int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}
