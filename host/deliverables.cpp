// deliverables.cpp - the filters the engine knows by name, their kind and their format codes.
// The first format code is the filter's main variant, used when a request names none.
#include <string.h>

#include "engine.h"
#include "formats.h"

// Answers lookups about a fixed table of conversion filters: whether a name exists, what its
// format is in words, and what a format code is called. find_deliverable walks the table that
// deliverables hands out, while deliverable_description and format_name work from lists of their
// own, so a new filter or code has to be entered in each place. Rows are filled by position and
// must follow the member order of DeliverableInfo. A short code list is padded with zeros, but a
// leading 0 is a real entry: it makes the main variant one without a code, as in rtf_export.
static const DeliverableInfo k_deliverables[] = {
    {"plain_text_import", true, false, {FMT_TEXT, FMT_TEXT_DELIMITED, FMT_TEXT_WRAPPED, FMT_TEXT_UNFORMATTED}},
    {"plain_text_export", false, false,
     {FMT_TEXT, FMT_TEXT_COLUMNS, FMT_TEXT_DELIMITED, FMT_TEXT_WP51, FMT_TEXT_UNFORMATTED, FMT_TEXT_WRAPPED}},
    {"transport7_decode", true, true, {}},
    {"transport7_encode", false, true, {}},
    {"wordperfect5_import", true, false, {FMT_WP51, FMT_WP50, FMT_WP51_DBCS, FMT_WP5_BODY}},
    {"wordperfect5_export", false, false, {FMT_WP51, FMT_WP50, FMT_WP51_DBCS}},
    {"wordperfect42_import", true, false, {}},
    {"wordperfect42_export", false, false, {}},
    {"macwordperfect3_import", true, false, {}},
    {"macwordperfect2_import", true, false, {}},
    {"rtf_import", true, false, {}},
    {"rtf_export", false, false, {0, FMT_RTF_DBCS}},
    {"dca_import", true, false, {FMT_DCA_FIELDS, FMT_DCA_CONTROLS, FMT_DCA_BLOCKS}},
    {"dca_export", false, false, {FMT_DCA_FIELDS, FMT_DCA_CONTROLS}},
    {"winword2_import", true, false, {0, FMT_WFW2_DBCS}},
    {"winword1_import", true, false, {0, FMT_WFW1_DBCS}},
    {"winword2_export", false, false, {}},
    {"winword1_export", false, false, {0, FMT_WFW1_DBCS}},
    {"winword6_import", true, false, {}},
    {"worddos_import", true, false, {}},
    {"worddos_export", false, false, {}},
    {"write_import", true, false, {}},
    {"wordperfect6_import", true, false, {FMT_WP6}},
    {"wordperfect6_export", false, false, {FMT_WP6}},
    {"wordstar_import", true, false,
     {FMT_WS_CLASSIC_A, FMT_WS5, FMT_WS_CLASSIC_B, FMT_WS_CLASSIC_C, FMT_WS_DOT, FMT_WS55, FMT_WS6, FMT_WS7}},
    {"wordstar_export", false, false,
     {FMT_WS5, FMT_WS_CLASSIC_A, FMT_WS_CLASSIC_B, FMT_WS_CLASSIC_C, FMT_WS_DOT, FMT_WS55, FMT_WS6, FMT_WS7}},
    {"amipro_import", true, false, {}},
    {"amipro_export", false, false, {}},
    {"atmarkup_import", true, false, {}},
    {"xywrite_import", true, false, {}},
    {"xywrite_export", false, false, {}},
    {"block512_import", true, false, {FMT_B512_BYTE, FMT_B512_WORD}},
    {"block512_export", false, false, {FMT_B512_BYTE, FMT_B512_NOCOLS, FMT_B512_WORD}},
    {"dotline_import", true, false, {}},
    {"dotline_export", false, false, {}},
    {"fixedfield_import", true, false, {}},
    {"fixedfield_export", false, false, {}},
    {"typeheader_import", true, false, {}},
    {"typeheader_export", false, false, {0, FMT_TYPEHDR_3}},
    {"escape_text_import", true, false, {}},
    {"escape_text_export", false, false, {}},
    {"jis_wordstream_import", true, false, {FMT_JWS_SHORT, FMT_JWS_LONG}},
    {"jis_wordstream_export", false, false, {FMT_JWS_SHORT, FMT_JWS_LONG}},
    {"jwp_multifile_import", true, false, {}},
    {"jwp_multifile_export", false, false, {}, false, true},
    {"jwp_blockfile_import", true, false, {}},
    {"text_attribute_export", false, false, {}, false, true},
    {"cell_text_import", true, false, {}},
    {"planar_bitmap_import", true, false, {}, true},
    {"tga_export", false, false, {}, true},
    {"interleaved_bitmap_import", true, false, {}, true},
    {"chart_style_import", true, false, {}, true},
    {"chart_style_export", false, false, {}, true},
};

// The count comes from the table's own size, so adding or removing a row needs no change here. The
// table is static: the pointer stays valid for the whole run and there is nothing to free.
const DeliverableInfo* deliverables(int* count)
{
    *count = (int)(sizeof k_deliverables / sizeof k_deliverables[0]);
    return k_deliverables;
}

const DeliverableInfo* find_deliverable(const std::string& name)
{
    int n;
    const DeliverableInfo* d = deliverables(&n);
    // A linear search for the whole name in table order: should a name be entered twice, the first
    // row wins.
    for (int i = 0; i < n; i++)
        if (name == d[i].name) return &d[i];
    // An unknown or empty name ends here, so callers test for null; detection_filter_arg relies on
    // this for files that no filter reads.
    return nullptr;
}

// Import and export share one description, because the lookup drops the direction from the name
// and compares what is left. The name is not checked against the filter table, so "rtf_anything"
// also gets the text for rtf.
const char* deliverable_description(const std::string& name)
{
    // What the filter reads or writes, with the usual file name extensions.
    static const struct {
        // Must equal the filter name up to its last underscore, or the description of that filter
        // comes back empty.
        const char* family;
        const char* what;
    } k_what[] = {
        {"plain_text", "plain text in a code page (.txt)"},
        {"transport7", "any bytes in 7-bit transport form (.t7)"},
        {"wordperfect5", "WordPerfect 5.0 and 5.1 (.wp5, .wpd, .doc)"},
        {"wordperfect42", "WordPerfect 4.2 (.doc, .wp)"},
        {"macwordperfect3", "WordPerfect 3 for the Macintosh"},
        {"macwordperfect2", "WordPerfect 2 for the Macintosh"},
        {"rtf", "Rich Text Format (.rtf)"},
        {"dca", "DCA revisable-form text (.rft, .dca)"},
        {"winword2", "Word for Windows 2 (.doc)"},
        {"winword1", "Word for Windows 1 (.doc)"},
        {"winword6", "Word 6 and Word 95 (.doc)"},
        {"worddos", "Word for DOS 3 to 6 (.doc)"},
        {"write", "Windows Write (.wri)"},
        {"wordperfect6", "WordPerfect 6 to 8 (.wpd)"},
        {"wordstar", "WordStar classic and 5 to 7 (.ws, .doc)"},
        {"amipro", "Ami Pro (.sam)"},
        {"atmarkup", "at-sign markup text"},
        {"xywrite", "XyWrite command text (.xy)"},
        {"block512", "chained 512-byte-block documents"},
        {"dotline", "double-dot command-line text"},
        {"fixedfield", "fixed-field header documents"},
        {"typeheader", "TYPE-header documents"},
        {"escape_text", "ECMA-48 escape text"},
        {"jis_wordstream", "JIS word-stream documents (Japanese)"},
        {"jwp_multifile", "multi-file Japanese documents"},
        {"jwp_blockfile", "Japanese block files"},
        {"text_attribute", "Shift-JIS text with a .ATR attribute file"},
        {"cell_text", "double-byte text in character-cell records"},
        {"planar_bitmap", "16-colour or monochrome bitmaps in planes"},
        {"tga", "Targa pictures (.tga)"},
        {"interleaved_bitmap", "16-colour bitmaps with interleaved planes"},
        {"chart_style", "chart-style files"},
    };
    // The cut is at the last underscore, since some families contain one themselves:
    // "jwp_multifile_export" becomes "jwp_multifile", where the first underscore would leave just
    // "jwp". A name without an underscore is taken whole.
    size_t cut = name.rfind('_');
    std::string family = cut == std::string::npos ? name : name.substr(0, cut);
    for (const auto& w : k_what)
        if (family == w.family) return w.what;
    // An empty string rather than null marks an unknown family, so the result can go into a
    // std::string without a test.
    return "";
}

// A code is looked up without the filter it belongs to, so an import and an export that share a
// code get the same text. The results are string literals and need no freeing.
const char* format_name(uint16_t code)
{
    // The compiler rejects equal case labels, so the codes listed here must differ from one
    // another; a new code that repeats an old value fails to build once it is added.
    switch (code) {
    case FMT_WP50: return "WordPerfect 5.0";
    case FMT_WP51: return "WordPerfect 5.1";
    case FMT_WP6: return "WordPerfect 6";
    case FMT_WS_CLASSIC_A: return "WordStar classic, form A";
    case FMT_WS_CLASSIC_B: return "WordStar classic, form B";
    case FMT_WS_CLASSIC_C: return "WordStar classic, form C";
    case FMT_WS_DOT: return "WordStar with dot commands";
    case FMT_WS5: return "WordStar 5";
    case FMT_WS55: return "WordStar 5.5";
    case FMT_WS6: return "WordStar 6";
    case FMT_WS7: return "WordStar 7";
    case FMT_DCA_FIELDS: return "DCA with fields";
    case FMT_DCA_CONTROLS: return "DCA with controls";
    case FMT_DCA_BLOCKS: return "DCA block file (chained 512-byte blocks)";
    case FMT_B512_NOCOLS: return "512-byte blocks without columns";
    case FMT_B512_BYTE: return "512-byte blocks, byte form";
    case FMT_B512_WORD: return "512-byte blocks, word form";
    case FMT_TYPEHDR_3: return "type header, form 3";
    case FMT_TEXT: return "plain text";
    case FMT_TEXT_COLUMNS: return "plain text in columns";
    case FMT_TEXT_DELIMITED: return "delimited text";
    case FMT_TEXT_WP51: return "plain text in a WordPerfect 5.1 file";
    case FMT_TEXT_UNFORMATTED: return "unformatted text";
    case FMT_TEXT_WRAPPED: return "wrapped text";
    case FMT_WP51_DBCS: return "WordPerfect 5.1, double-byte";
    case FMT_WFW1_DBCS: return "Word for Windows 1, double-byte";
    case FMT_WFW2_DBCS: return "Word for Windows 2, double-byte";
    case FMT_RTF_DBCS: return "RTF, double-byte";
    case FMT_JWS_SHORT: return "JIS word stream, short";
    case FMT_JWS_LONG: return "JIS word stream, long";
    case FMT_WP5_BODY: return "WordPerfect 5 body without prefix";
    // A code without a case gives an empty string, so it stays nameless until it gets a line here.
    default: return "";
    }
}
