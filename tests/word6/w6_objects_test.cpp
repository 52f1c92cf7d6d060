// w6_objects_test.cpp - Word 6/7 import of pictures and embedded objects: the picture stream and
// its format, the object's OLE 1.0 stream whose native data olefile opens, and a missing object.
#include <gtest/gtest.h>

#include <string.h>

#include <sstream>

#include "conv.h"
#include "w6_test_util.h"

namespace {

// The bytes of the stream shown after the first trace line that starts with `token`.
std::string stream_of(const std::string& trace, const std::string& token)
{
    std::istringstream in(trace);
    std::string bytes;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!inside) {
            inside = line.rfind(token, 0) == 0;
            continue;
        }
        if (line.rfind("  | ", 0) != 0) break;
        for (size_t i = 4; i + 1 < line.size(); i += 2) bytes += (char)strtol(line.substr(i, 2).c_str(), nullptr, 16);
    }
    return bytes;
}

uint32_t le32(const std::string& s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

size_t count_of(const std::string& trace, const std::string& token)
{
    size_t n = 0;
    for (size_t at = 0; (at = trace.find("\n" + token, at)) != std::string::npos; at++) n++;
    return n;
}

const uint16_t ALL = DRV_PICTURES | DRV_OBJECTS;

TEST(W6Objects, MetafilePictureStreamHoldsTheRecordsData)
{
    W6Run run = w6_trace_file(w6_data("picture.doc"), {true, ALL, -1});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.trace.find("TK_DOC_PICTURE stream=40 count=1 format=729"), std::string::npos) << run.trace;
    std::string data = stream_of(run.trace, "TK_DOC_PICTURE");
    std::string expected;
    for (int i = 1; i <= 40; i++) expected += (char)i;
    EXPECT_EQ(data, expected);
    // x scale 500: half the goal width of 1440 twips.
    EXPECT_NE(run.trace.find("TK_BOX_FIGURE number=0x0021 align=0x01 width=600"), std::string::npos) << run.trace;
    // The box is sent whole: opened and closed.
    EXPECT_EQ(count_of(run.trace, "TK_BOX_FIGURE"), 2u) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

TEST(W6Objects, WithoutTheExportSidesFlagsNoPictureOrObjectIsPut)
{
    for (const char* name : {"picture.doc", "object.doc"}) {
        W6Run run = w6_trace_file(w6_data(name), {true, 0, -1});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(count_of(run.trace, "TK_DOC_PICTURE"), 0u) << name;
        EXPECT_EQ(count_of(run.trace, "TK_DOC_OBJECT"), 0u) << name;
        EXPECT_EQ(count_of(run.trace, "TK_BOX_FIGURE"), 0u) << name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << name;
        EXPECT_EQ(run.result.streams_left, 0u) << name;
    }
}

TEST(W6Objects, EmbeddedObjectIsAnOle1StreamWhoseNativeDataOpensInOlefile)
{
    W6Run run = w6_trace_file(w6_data("object.doc"), {true, ALL, -1});
    ASSERT_EQ(run.status, 0) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    std::string object = stream_of(run.trace, "TK_DOC_OBJECT");
    ASSERT_GT(object.size(), 40u);
    // Name length, "object1", data length, then the OLE 1.0 stream.
    ASSERT_EQ(object.substr(0, 10), std::string("\x08\x00object1\x00", 10));
    uint32_t length = le32(object, 10);
    ASSERT_EQ(length, object.size() - 14);
    std::string ole1 = object.substr(14);
    EXPECT_EQ(le32(ole1, 0), 0x0501u);
    EXPECT_EQ(le32(ole1, 4), 2u);  // embedded
    uint32_t class_length = le32(ole1, 8);
    ASSERT_EQ(class_length, 12u);
    EXPECT_EQ(ole1.substr(12, 11), "Test.Object");
    size_t at = 12 + class_length;
    EXPECT_EQ(le32(ole1, at), 0u);      // topic
    EXPECT_EQ(le32(ole1, at + 4), 0u);  // item
    uint32_t native = le32(ole1, at + 8);
    ASSERT_LE(at + 12 + native, ole1.size());
    std::string dir = scratch_dir("w6-object");
    write_file(dir + "/native.ole", ole1.substr(at + 12, native));

    // The presentation: a placeable metafile header, then the metafile without its first 12 bytes.
    std::string picture = stream_of(run.trace, "TK_DOC_PICTURE");
    ASSERT_EQ(picture.size(), 22u + 40u);
    EXPECT_EQ(picture.substr(0, 4), std::string("\xD7\xCD\xC6\x9A", 4));
    EXPECT_EQ((uint8_t)picture[22], 100);

    W6_REQUIRE_TOOL("/usr/bin/python3");
    std::string out;
    int rc = run_command("/usr/bin/python3 -c \"import olefile; o = olefile.OleFileIO('" + dir +
                             "/native.ole'); print(sorted('/'.join(p) for p in o.listdir())); "
                             "print(o.openstream('CONTENTS').read().decode())\" 2>&1",
                         &out);
    ASSERT_EQ(rc, 0) << out;
    std::string contents;
    for (int i = 0; i < 20; i++) contents += "object contents ";
    EXPECT_EQ(out, "['\\x01CompObj', '\\x03META', '\\x03PIC', 'CONTENTS']\n" + contents + "\n");
}

// An object whose storage is missing: the rest of the document converts, and the import says 67.
TEST(W6Objects, MissingObjectLeavesTheRestAndReports67)
{
    W6Run run = w6_trace_file(w6_data("object_missing.doc"), {true, ALL, -1});
    EXPECT_EQ(run.status, ST_OBJECT_FAILED);
    // A failed conversion leaves no trace file: the tokens put are those without objects at all.
    W6Run plain = w6_trace_file(w6_data("object_missing.doc"), {true, 0, -1});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.trace.find("TK_TEXT \" done.\""), std::string::npos) << plain.trace;
    EXPECT_EQ(run.result.tokens, plain.result.tokens);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    EXPECT_EQ(run.result.bad_releases, 0u);
}

}  // namespace

namespace {

// A linked object stands in a user box named for it, which its field's end closes: the object,
// the box, the presentation's figure inside it (opened and closed), the box's end, then the text
// after the field.
TEST(W6Objects, LinkedObjectStandsInAUserBox)
{
    W6Run run = w6_trace_file(w6_data("link.doc"), {true, ALL, -1});
    ASSERT_EQ(run.status, 0) << run.trace;
    std::vector<std::string> order;
    std::istringstream in(run.trace);
    for (std::string line; std::getline(in, line);)
        for (const char* k : {"TK_DOC_OBJECT", "TK_DEF_USERBOX_OPTS", "TK_BOX_USER", "TK_BOX_FIGURE", "TK_TEXT"})
            if (line.rfind(k, 0) == 0 && (line.size() == strlen(k) || line[strlen(k)] == ' ')) order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"TK_TEXT", "TK_DOC_OBJECT", "TK_DEF_USERBOX_OPTS", "TK_BOX_USER",
                                               "TK_BOX_FIGURE", "TK_BOX_FIGURE", "TK_BOX_USER", "TK_TEXT"}))
        << run.trace;
    EXPECT_NE(run.trace.find("TK_BOX_USER number=0x0021"), std::string::npos) << run.trace;
    EXPECT_NE(run.trace.find("file_name=\"object1\" object_flag=0x0001"), std::string::npos) << run.trace;
    // An embedded (not linked) object has no user box.
    W6Run embedded = w6_trace_file(w6_data("object.doc"), {true, ALL, -1});
    EXPECT_EQ(count_of(embedded.trace, "TK_BOX_USER"), 0u) << embedded.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    EXPECT_EQ(run.result.streams_left, 0u);
}

}  // namespace
