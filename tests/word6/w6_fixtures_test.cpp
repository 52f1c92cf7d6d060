// w6_fixtures_test.cpp - Word 6/7 import of the fixture documents: the token traces they give, and
// their words against what antiword reads from the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "formats.h"
#include "w6_test_util.h"

namespace {

struct Case {
    const char* file;
    std::vector<std::string> body;  // the trace without page format and font lines
};

const char* const k_auto_notes =
    "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 keep_together=600 mark_count=1 numbering_chars=[0x0031] "
    "style_in_text=#c305c38dc405c4 style_in_note=#2020202020c305c38dc405c4";
const char* const k_star_notes =
    "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 keep_together=600 flags=0x01 mark_count=1 numbering_chars=[0x002a] "
    "style_in_text=#c305c38dc405c4 style_in_note=#2020202020c305c38dc405c4";

const Case k_cases[] = {
    {"plain.doc",
     {"TK_TEXT \"Plain text in \"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"bold\"", "TK_ATTR_OFF attr=ATTR_BOLD",
      "TK_TEXT \" and \"", "TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"italic\"", "TK_ATTR_OFF attr=ATTR_ITALIC",
      "TK_TEXT \".\"", "TK_HARD_RETURN", "TK_TEXT \"Second\"", "TK_TAB kind=0x02", "TK_TEXT \"paragraph, centred.\"",
      "TK_HARD_RETURN"}},
    // Two pieces stored back to front, in sectors (and in the mini stream, in units) out of order.
    {"fastsaved.doc",
     {"TK_TEXT \"The first half of a fast\"", "TK_HYPHEN", "TK_TEXT \"saved document\"", "TK_TEXT \" \"",
      "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"and its second half, stored before it.\"", "TK_HARD_RETURN"}},
    // The same fast save from a Word 95 whose ident is not Word 6's: its version 104 decides.
    {"fastsaved95.doc",
     {"TK_TEXT \"The first half of a fast\"", "TK_HYPHEN", "TK_TEXT \"saved document\"", "TK_TEXT \" \"",
      "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"and its second half, stored before it.\"", "TK_HARD_RETURN"}},
    {"fastsaved_mini.doc",
     {"TK_TEXT \"The first half of a fast\"", "TK_HYPHEN", "TK_TEXT \"saved document\"", "TK_TEXT \" \"",
      "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"and its second half, stored before it.\"", "TK_HARD_RETURN"}},
    // 0xB7 in the Symbol font, as text and as a symbol character, is 34/6; é under 1252 is 41/1.
    {"symbols.doc",
     {"TK_TEXT \"Alpha \"", "TK_TEXT \"a\"", "TK_EXT_CHAR number=34 set=6", "TK_TEXT \" sym \"",
      "TK_EXT_CHAR number=34 set=6", "TK_TEXT \" caf\"", "TK_EXT_CHAR number=41 set=1", "TK_HARD_RETURN"}},
    // A font with the Shift-JIS character set reads its bytes as code page 932 pairs.
    {"cp932.doc",
     {"TK_TEXT \"Kana \"", "TK_EXT_CHAR number=1 set=37", "TK_EXT_CHAR number=3 set=37", "TK_TEXT \" end\"",
      "TK_HARD_RETURN"}},
    {"breaks.doc",
     {"TK_TEXT \"Line one\"", "TK_HARD_RETURN", "TK_TEXT \"line two\"", "TK_HARD_RETURN",
      "TK_TEXT \"After a page break\"", "TK_HARD_PAGE", "TK_TEXT \"next page\"", "TK_HARD_RETURN",
      "TK_TEXT \"non-breaking and op\"", "TK_SOFT_HYPHEN", "TK_TEXT \"tional\"", "TK_HARD_RETURN"}},
    // The note's own mark becomes the note number; the reference is the note.
    {"footnote.doc",
     {"TK_TEXT \"Body text\"", k_auto_notes, "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" The footnote text.\"",
      "TK_HARD_RETURN", "TK_NOTE_FOOTNOTE", "TK_TEXT \" after the note.\"", "TK_HARD_RETURN"}},
    // Numbers from the document's starting number 5, told once; the options again for a custom
    // mark, whose own character in the note is not written, and for the numbers after it.
    {"footnote_marks.doc",
     {"TK_TEXT \"One\"", "TK_SET_FOOTNOTE_NUMBER number=4", k_auto_notes, "TK_NOTE_FOOTNOTE number=0x0005",
      "TK_NOTE_NUMBER", "TK_TEXT \" First.\"", "TK_HARD_RETURN", "TK_NOTE_FOOTNOTE", "TK_TEXT \" two\"",
      "TK_NOTE_FOOTNOTE number=0x0006", "TK_NOTE_NUMBER", "TK_TEXT \" Second.\"", "TK_HARD_RETURN", "TK_NOTE_FOOTNOTE",
      "TK_TEXT \" mark\"", k_star_notes, "TK_NOTE_FOOTNOTE flags=0x81 number=0x002a", "TK_NOTE_NUMBER",
      "TK_TEXT \" Marked.\"", "TK_HARD_RETURN", "TK_NOTE_FOOTNOTE", "TK_TEXT \" three\"", k_auto_notes,
      "TK_NOTE_FOOTNOTE number=0x0007", "TK_NOTE_NUMBER", "TK_TEXT \" Third.\"", "TK_HARD_RETURN", "TK_NOTE_FOOTNOTE",
      "TK_TEXT \".\"", "TK_HARD_RETURN"}},
    // The first-page header at the section's first text, the ordinary one at a later write.
    {"headers.doc",
     {"TK_HF_HEADER_A occurrence=2", "TK_TEXT \"First page header\"", "TK_HARD_RETURN", "TK_HF_HEADER_A",
      "TK_TEXT \"Body of a page with headers.\"", "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Ordinary header\"",
      "TK_HARD_RETURN", "TK_HF_HEADER_A", "TK_HARD_RETURN"}},
    {"annotation.doc",
     {"TK_TEXT \"Commented word\"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \" \"", "TK_TEXT \"An annotation.\"", "TK_HARD_RETURN",
      "TK_MISC_COMMENT", "TK_TEXT \" here.\"", "TK_HARD_RETURN"}},
    {"columns.doc",
     {"TK_DEF_COLUMNS count_flags=0x02 edges=[1500,4800,5400,8700] line_flags=0x01", "TK_COLUMNS_ON",
      "TK_TEXT \"Text set in two columns.\"", "TK_HARD_RETURN"}},
    // PAGE puts the page number instead of its result; a field it does not know keeps its result.
    {"fields.doc",
     {"TK_TEXT \"Page \"", "TK_PAGE_NUMBER", "TK_TEXT \" and \"", "TK_TEXT \"Result\"", "TK_TEXT \" kept.\"",
      "TK_HARD_RETURN"}},
    // A table of contents is the generated text of its result (a field nested in it keeps its
    // result); its entry, in a comment, at level 4 at most; an authority with its long citation;
    // an included file around its text; a link to another program's data; a move of the print
    // position.
    {"fields_generated.doc",
     {"TK_GEN_DEFINE kind=0x04 numbering=#0404040404", "TK_TEXT \"Intro\"", "TK_TAB kind=0x02", "TK_TEXT \"1\"",
      "TK_HARD_RETURN", "TK_END_GENERATED", "TK_TEXT \"Intro text\"", "TK_GEN_MARK_BEGIN kind=0x04",
      "TK_MISC_COMMENT value=0x01", "TK_TEXT \" Entry text\"", "TK_MISC_COMMENT", "TK_GEN_MARK_END kind=0x04",
      "TK_TEXT \" cites\"", "TK_GEN_TOA_ENTRY len=5 section=0x01 short_form=\"Short\"", "TK_TEXT \"Long citation\"",
      "TK_GEN_TOA_ENTRY", "TK_TEXT \".\"", "TK_HARD_RETURN",
      "TK_GEN_SUBDOC_BEGIN len=16 value=0x01 file_name=\"c:\\\\docs\\\\part.doc\"", "TK_TEXT \"Included words\"",
      "TK_GEN_SUBDOC_END value=0x01", "TK_TEXT \" and \"",
      "TK_DEF_DDE_LINK flags=0x19 link_name=\"R1C1\" link_text=\"Excel|Sheet1|R1C1\"", "TK_TEXT \"42\"",
      "TK_DEF_DDE_END", "TK_TEXT \" moved\"", "TK_SET_ADVANCE kind=2 amount=12", "TK_TEXT \" here.\"",
      "TK_HARD_RETURN"}},
    {"pagenumbers.doc", {"TK_SET_PAGE_NUMBER number=5 style=0x01", "TK_TEXT \"Numbered from five.\"", "TK_HARD_RETURN"}},
    // A red single line above, 1 point from the text, a double line below, 20 per cent shading;
    // the next paragraph puts the record without lines.
    {"borders.doc",
     {"TK_MARK_BORDER kind=1 colour_shade=#00000014ffffff64 "
      "lines=#0000000000000000000000000000000000000111000000ff000064020000000000000064",
      "TK_TEXT \"Boxed paragraph.\"", "TK_HARD_RETURN", "TK_MARK_BORDER kind=1 colour_shade=#00000000ffffff64",
      "TK_TEXT \"Open paragraph.\"", "TK_HARD_RETURN"}},
    // The row's definition comes from its row-end paragraph, read ahead of the cells.
    {"table.doc",
     {"TK_TEXT \"Before the table.\"", "TK_HARD_RETURN",
      "TK_DEF_TABLE shading=10 column_count=2 left_edge=1500 carried_12=[0x0028] left_edge_22=1500 width=[2400,2400]",
      "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TABLE_CELL col_span=0x01 row_span=1", "TK_TEXT \"Cell one\"",
      "TK_TABLE_CELL column=1 col_span=0x01 row_span=1", "TK_TEXT \"Cell two\"", "TK_TABLE_OFF",
      "TK_TEXT \"After the table.\"", "TK_HARD_RETURN"}},
    // A note and a comment whose references lie in a cell keep their own table state: the row
    // goes on after them and the table ends after its row.
    {"notecell.doc",
     {"TK_TEXT \"Before.\"", "TK_HARD_RETURN",
      "TK_DEF_TABLE shading=10 column_count=2 left_edge=1500 carried_12=[0x0028] left_edge_22=1500 width=[2400,2400]",
      "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TABLE_CELL col_span=0x01 row_span=1", "TK_TEXT \"Cell\"",
      k_auto_notes, "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" Note in a cell.\"",
      "TK_HARD_RETURN", "TK_NOTE_FOOTNOTE", "TK_TEXT \" one\"", "TK_TABLE_CELL column=1 col_span=0x01 row_span=1",
      "TK_TEXT \"Two\"", "TK_TABLE_OFF", "TK_TEXT \"After.\"", "TK_HARD_RETURN"}},
    {"annotcell.doc",
     {"TK_TEXT \"Before.\"", "TK_HARD_RETURN",
      "TK_DEF_TABLE shading=10 column_count=2 left_edge=1500 carried_12=[0x0028] left_edge_22=1500 width=[2400,2400]",
      "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TABLE_CELL col_span=0x01 row_span=1", "TK_TEXT \"Cell\"",
      "TK_MISC_COMMENT value=0x01", "TK_TEXT \" \"", "TK_TEXT \"Comment in a cell.\"", "TK_HARD_RETURN",
      "TK_MISC_COMMENT", "TK_TEXT \" one\"", "TK_TABLE_CELL column=1 col_span=0x01 row_span=1", "TK_TEXT \"Two\"",
      "TK_TABLE_OFF", "TK_TEXT \"After.\"", "TK_HARD_RETURN"}},
    // Hidden text on both sides of a hidden note reference: one comment around both sides and the
    // note, which neither closes it nor shows its text hidden.
    {"hidden_noteref.doc",
     {"TK_TEXT \"Shown \"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"secret \"", k_auto_notes,
      "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" The note.\"", "TK_HARD_RETURN",
      "TK_NOTE_FOOTNOTE", "TK_TEXT \" more\"", "TK_MISC_COMMENT", "TK_TEXT \" shown.\"", "TK_HARD_RETURN"}},
    // Fields of a German Word: their kinds come from the field table, not from the words.
    {"fields_german.doc",
     {"TK_TEXT \"Seite \"", "TK_PAGE_NUMBER", "TK_TEXT \" Datum \"", "TK_DISP_DATE tmpl=\"3 1, 4\"",
      "TK_TEXT \" Index \"", "TK_GEN_DEFINE kind=0x10 numbering=#01", "TK_TEXT \"entries\"", "TK_END_GENERATED",
      "TK_TEXT \".\"", "TK_HARD_RETURN"}},
    // Each cell carries its paragraph's justification (centre 2, right 3).
    {"cellalign.doc",
     {"TK_TEXT \"Before.\"", "TK_HARD_RETURN",
      "TK_DEF_TABLE shading=10 column_count=2 left_edge=1500 carried_12=[0x0028] left_edge_22=1500 width=[2400,2400]",
      "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TABLE_CELL col_span=0x01 row_span=1", "TK_TEXT \"Left cell\"",
      "TK_TABLE_CELL flags=0x01 column=1 col_span=0x01 row_span=1 align=2", "TK_TEXT \"Centred cell\"",
      "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TABLE_CELL flags=0x01 col_span=0x01 row_span=1 align=2",
      "TK_TEXT \"Centred again\"", "TK_TABLE_CELL flags=0x01 column=1 col_span=0x01 row_span=1 align=3",
      "TK_TEXT \"Right cell\"", "TK_TABLE_OFF", "TK_TEXT \"After.\"", "TK_HARD_RETURN"}},
    // Starts and ends at their positions; an end finds its bookmark through the start table.
    {"bookmarks.doc",
     {"TK_MARK_BOOKMARK len=5 flags=0x02 name=\"outer\"", "TK_TEXT \"One \"",
      "TK_MARK_BOOKMARK len=5 flags=0x02 name=\"inner\"", "TK_MARK_BOOKMARK len=4 flags=0x02 name=\"same\"",
      "TK_MARK_BOOKMARK len=4 flags=0x04 name=\"same\"", "TK_TEXT \"two\"",
      "TK_MARK_BOOKMARK len=5 flags=0x04 name=\"inner\"", "TK_TEXT \" three\"",
      "TK_MARK_BOOKMARK len=5 flags=0x04 name=\"outer\"", "TK_TEXT \" four.\"", "TK_HARD_RETURN"}},
    {"difat.doc", {"TK_TEXT \"A container whose FAT needs a DIFAT sector.\"", "TK_HARD_RETURN"}},
    // Framed paragraphs go into one text box (put as 256 bytes), closed at the first paragraph
    // outside the frame; the box is closed around a note in the frame and opened again after it.
    {"frames.doc",
     {"TK_TEXT \"Before the frame.\"", "TK_HARD_RETURN", "TK_DEF_TEXTBOX_OPTS numbering=1",
      "TK_BOX_TEXT len=256 number=0x0021 anchor=0x11 align=0x24 width=2400 h_offset=2400 v_offset=1200 position_28=2400 "
      "position_30=1200 scale_x=100 scale_y=100 contents=0x10 width_103=3300 height_105=900",
      "TK_TEXT \"Framed one.\"", "TK_HARD_RETURN", "TK_TEXT \"Framed two\"", "TK_BOX_TEXT", k_auto_notes,
      "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" Note in a frame.\"", "TK_HARD_RETURN",
      "TK_NOTE_FOOTNOTE", "TK_DEF_TEXTBOX_OPTS numbering=1",
      "TK_BOX_TEXT len=256 number=0x0041 anchor=0x11 align=0x24 width=2400 h_offset=2400 v_offset=1200 position_28=2400 "
      "position_30=1200 scale_x=100 scale_y=100 contents=0x10 width_103=3300 height_105=900",
      "TK_TEXT \".\"", "TK_HARD_RETURN", "TK_BOX_TEXT", "TK_TEXT \"After the frame.\"", "TK_HARD_RETURN"}},
    // A bordered frame: its lines (double above, single below) are the box's.
    {"frame_border.doc",
     {"TK_DEF_TEXTBOX_OPTS numbering=1 border=0x0021",
      "TK_BOX_TEXT len=256 number=0x0021 anchor=0x11 align=0x24 width=2400 h_offset=2400 v_offset=1200 position_28=2400 "
      "position_30=1200 scale_x=100 scale_y=100 contents=0x10 width_103=3300 height_105=900",
      "TK_TEXT \"Boxed in lines.\"", "TK_HARD_RETURN", "TK_BOX_TEXT", "TK_TEXT \"Plain after.\"", "TK_HARD_RETURN"}},
    // A frame whose second paragraph holds a picture: the box closes before it (the picture
    // has a box of its own where the export side takes pictures).
    {"frame_picture.doc",
     {"TK_DEF_TEXTBOX_OPTS numbering=1",
      "TK_BOX_TEXT len=256 number=0x0021 anchor=0x11 align=0x24 width=2400 h_offset=2400 v_offset=1200 position_28=2400 "
      "position_30=1200 scale_x=100 scale_y=100 contents=0x10 width_103=3300 height_105=900",
      "TK_TEXT \"Framed caption.\"", "TK_HARD_RETURN", "TK_BOX_TEXT", "TK_TEXT \"Picture \"", "TK_TEXT \" framed.\"",
      "TK_HARD_RETURN", "TK_TEXT \"After the frame.\"", "TK_HARD_RETURN"}},
    // The gutter, line numbers and widow control of the document; kept paragraphs as protected
    // blocks up to their ends; spacing of 2 points on 10-point text (135 per cent); text raised
    // and lowered by 6 points, a move under half the text's height left out; a drop capital
    // that starts the paragraph after it.
    {"layout.doc",
     {"TK_DOC_BINDING gutter=600", "TK_SET_LINE_NUMBERING flags=0xa5 position=1200 start=1", "TK_WIDOW_ORPHAN_ON",
      "TK_BLOCK_PROTECT", "TK_TEXT \"Kept together.\"", "TK_HARD_RETURN", "TK_BLOCK_PROTECT flags=0x01",
      "TK_BLOCK_PROTECT", "TK_TEXT \"Kept with the next.\"", "TK_HARD_RETURN", "TK_BLOCK_PROTECT flags=0x01",
      "TK_SET_SPACING word_spacing=135 letter_spacing=135", "TK_TEXT \"Spaced\"",
      "TK_SET_SPACING word_spacing=100 letter_spacing=100", "TK_TEXT \" and \"", "TK_SET_ADVANCE amount=-100",
      "TK_TEXT \"raised\"", "TK_SET_ADVANCE amount=100", "TK_TEXT \" or \"", "TK_SET_ADVANCE amount=100",
      "TK_TEXT \"lowered\"", "TK_SET_ADVANCE amount=-100", "TK_TEXT \" or \"", "TK_TEXT \"barely\"",
      "TK_TEXT \" moved.\"", "TK_HARD_RETURN",
      // three lines; the fill's colours at 474 and 478 (the shade, at 477, overlays the first)
      "TK_MARK_DROP_CAP bytes=#00030000000000000000000000000000010006" + std::string(2 * 459, '0') + "ffffff64",
      "TK_TEXT \"D\"", "TK_TEXT \"rop capital.\"", "TK_HARD_RETURN"}},
    // Headings numbered by the section's outline list (a level's number after the one above
    // it where the list says so), each an automatic paragraph number of its level with the
    // number's text; a paragraph without a level leaves the count alone.
    {"outline.doc",
     {"TK_DEF_PARANUM level_chars=[0x0020,0x0031,0x002e,0x0020,0x0031,0x0020,0x0020,0x0031,0x0020,0x0020,0x0031,"
      "0x0020,0x0020,0x0031,0x0020,0x0020,0x0031,0x0020,0x0020,0x0031,0x0020,0x0020,0x0031,0x0020] level_flags=0x02",
      "TK_DISP_PARANUM len=3 level=0x80 text=\"1.\"", "TK_TAB kind=0x02", "TK_TEXT \"Heading one\"", "TK_HARD_RETURN",
      "TK_DISP_PARANUM len=4 level=0x81 text=\"1.1\"", "TK_TAB kind=0x02", "TK_TEXT \"Sub one\"", "TK_HARD_RETURN",
      "TK_TEXT \"Body text.\"", "TK_HARD_RETURN", "TK_DISP_PARANUM len=4 level=0x81 text=\"1.2\"", "TK_TAB kind=0x02",
      "TK_TEXT \"Sub two\"", "TK_HARD_RETURN", "TK_DISP_PARANUM len=3 level=0x80 text=\"2.\"", "TK_TAB kind=0x02",
      "TK_TEXT \"Heading two\"", "TK_HARD_RETURN", "TK_DISP_PARANUM len=4 level=0x81 text=\"2.1\"", "TK_TAB kind=0x02",
      "TK_TEXT \"Sub three\"", "TK_HARD_RETURN"}},
    // Bullets and a one-level list define their numbering templates, their numbers written as
    // text; a button shows its text (and a page number inside it); a numbering field; a field
    // known only by its kind whose result goes into a comment.
    {"numbering.doc",
     {"TK_DEF_PARANUM level_chars=[0x0000,0x0003,0x0004,0x0000,0x0001,0x0004,0x0000,0x002d,0x0000,0x0000,0x0002,"
      "0x0004,0x0000,0x002a,0x0000,0x0000,0x002b,0x0000,0x0000,0x0000,0x0004,0x0000,0x0078]",
      "TK_EXT_CHAR number=34 set=6", "TK_TAB kind=0x02", "TK_TEXT \"Bulleted item\"", "TK_HARD_RETURN",
      "TK_DEF_PARANUM level_chars=[0x0020,0x0049,0x002e,0x0020,0x0041,0x002e,0x0020,0x0031,0x002e,0x0020,0x0061,"
      "0x002e,0x0028,0x0031,0x0029,0x0028,0x0061,0x0029,0x0020,0x0069,0x0029,0x0020,0x0061,0x0029]",
      "TK_TEXT \"1.\"", "TK_TAB kind=0x02", "TK_TEXT \"Numbered one\"", "TK_HARD_RETURN", "TK_TEXT \"2.\"",
      "TK_TAB kind=0x02", "TK_TEXT \"Numbered two\"", "TK_HARD_RETURN", "TK_TEXT \"Press here\"", "TK_TEXT \" then \"",
      "TK_PAGE_NUMBER", "TK_TEXT \" page \"", "TK_TEXT \".\"", "TK_HARD_RETURN",
      "TK_DEF_PARANUM level_chars=[0x0020,0x0031,0x002e,0x0020,0x0031,0x002e,0x0020,0x0031,0x002e,0x0020,0x0031,"
      "0x002e,0x0020,0x0031,0x002e,0x0020,0x0031,0x002e,0x0020,0x0031,0x002e,0x0020,0x0031,0x002e]",
      "TK_DISP_PARANUM len=3 text=\"1.\"", "TK_TEXT \" First by number, by \"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"Jane Writer\"",
      "TK_MISC_COMMENT", "TK_TEXT \".\"", "TK_HARD_RETURN"}},
    // Fields inside instructions: the condition's words and the merge field inside it, in braces
    // with '|' where its result began, make one comment, and its result shows; a quotation
    // without a result of its own shows what the fields inside it show.
    {"nested.doc",
     {"TK_TEXT \"Pick \"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \" IF \"", "TK_TEXT \"{ MERGEFIELD Name |Jane}\"",
      "TK_TEXT \" = \\\"Jane\\\" \\\"hi\\\" \\\"bye\\\" \"", "TK_MISC_COMMENT", "TK_TEXT \"hi\"", "TK_TEXT \".\"",
      "TK_HARD_RETURN", "TK_TEXT \"Said \"", "TK_TEXT \"onetwo\"", "TK_TEXT \" end.\"", "TK_HARD_RETURN"}},
    // With a result of its own a quotation shows that alone: neither the field inside nor its
    // switch; a condition with two fields inside keeps its whole instruction in the comment.
    {"nested_result.doc",
     {"TK_TEXT \"Title: \"", "TK_TEXT \"Jane\"", "TK_TEXT \".\"", "TK_HARD_RETURN", "TK_TEXT \"Check \"",
      "TK_MISC_COMMENT value=0x01", "TK_TEXT \" IF \"", "TK_TEXT \"{ REF a |1}\"", "TK_TEXT \" = \"",
      "TK_TEXT \"{ REF b |1}\"", "TK_TEXT \" \\\"same\\\" \\\"other\\\" \"", "TK_MISC_COMMENT", "TK_TEXT \"same\"",
      "TK_TEXT \".\"", "TK_HARD_RETURN"}},
    // A master document's subdocuments, each at its place in the main text with its file name
    // from the table's own records; one shares its place with a bookmark.
    {"subdocs.doc",
     {"TK_TEXT \"Master text.\"", "TK_HARD_RETURN", "TK_GEN_SUBDOC len=17 value=0x01 file_name=\"C:\\\\DOCS\\\\PART1.DOC\"",
      "TK_TEXT \"Between the parts.\"", "TK_HARD_RETURN", "TK_MARK_BOOKMARK len=6 flags=0x02 name=\"second\"",
      "TK_GEN_SUBDOC len=9 value=0x01 file_name=\"PART2.DOC\"", "TK_TEXT \"End.\"",
      "TK_MARK_BOOKMARK len=6 flags=0x04 name=\"second\"", "TK_HARD_RETURN"}},
    // Each paragraph takes its style's character properties; a style adds to its base style's.
    {"styles.doc",
     {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"Heading text\"", "TK_HARD_RETURN", "TK_ATTR_ON attr=ATTR_ITALIC",
      "TK_TEXT \"Quoted line\"", "TK_HARD_RETURN", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_OFF attr=ATTR_ITALIC",
      "TK_TEXT \"Body\"", "TK_TAB kind=0x02", "TK_TEXT \"tabbed\"", "TK_HARD_RETURN", "TK_TEXT \"Plain again.\"",
      "TK_HARD_RETURN"}},
};

TEST(W6Fixtures, TokenTraces)
{
    for (const Case& c : k_cases) {
        W6Run run = w6_trace_file(w6_data(c.file));
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(w6_body(run.trace), c.body) << c.file << "\n" << run.trace;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.file;
        EXPECT_EQ(run.result.bad_releases, 0u) << c.file;
    }
}

// Every word antiword reads from a fixture is in the token stream (notes included).
TEST(W6Fixtures, WordsAsAntiwordReadsThem)
{
    W6_REQUIRE_TOOL("antiword");
    for (const Case& c : k_cases) {
        std::string name = c.file;
        if (name == "fastsaved_mini.doc") continue;  // antiword refuses streams in the mini stream
        if (name == "fastsaved95.doc") continue;     // and takes this ident for wide text
        std::string text;
        ASSERT_EQ(run_command("antiword -t '" + w6_data(name) + "' 2>/dev/null", &text), 0) << name;
        std::map<std::string, int> ours;
        W6Run run = w6_trace_file(w6_data(name));
        for (const std::string& w : ascii_words(trace_text(run.trace))) ours[w]++;
        for (const std::string& w : ascii_words(text)) {
            if (w.size() == 1 && w[0] >= '0' && w[0] <= '9') continue;  // antiword's note and page numbers
            if (w == "pic") continue;                                    // and its picture mark
            // antiword shows an instruction's words after a field inside it; Word shows the result
            if (name == "nested_result.doc" && (w == "MERGEFORMAT" || w == "Jane")) continue;
            // and a date's frozen result, where the import puts the date itself
            if (name == "fields_german.doc" && w == "95") continue;
            EXPECT_GT(ours[w]--, 0) << name << ": antiword reads \"" << w << "\"";
        }
    }
}

// A row whose definition cannot be found: cells end with tabs and the row with a paragraph end,
// so no cell texts run together.
TEST(W6Fixtures, TableCellsStayApart)
{
    std::string file = read_file(w6_data("table.doc"));
    size_t at = file.find(std::string("\x18\x01\x19\x01\xbe", 5));  // the row end's codes
    ASSERT_NE(at, std::string::npos);
    file[at + 4] = 0;  // the definition ends the list before it is read
    W6Run run = w6_trace_bytes(file);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.trace.find("TK_DEF_TABLE"), std::string::npos);
    std::vector<std::string> words = ascii_words(trace_text(run.trace));
    std::vector<std::string> expected = {"Before", "the", "table", "Cell", "one", "Cell", "two", "After", "the", "table"};
    EXPECT_EQ(words, expected);
}

// Plain text is taken in spans that stop at the first byte needing more than the text: a stop at
// every place of a 43-character line (both halves of the first 32 bytes and the masked rest) ends
// the text before it there, and a byte that is no stop leaves the line one text.
TEST(W6Fixtures, PlainSpansStopAtEveryPlace)
{
    const std::string line = "A container whose FAT needs a DIFAT sector.";
    const std::string file = read_file(w6_data("difat.doc"));
    const size_t at = file.find(line);
    ASSERT_NE(at, std::string::npos);
    struct Byte {
        uint8_t value;
        bool stop;
    };
    const Byte bytes[] = {{'-', true}, {0x1F, true}, {0x7F, true}, {0x80, true}, {0xFF, true},
                          {' ', false}, {'~', false}, {'(', false}};
    for (const Byte& b : bytes) {
        for (size_t k = 0; k < line.size(); k++) {
            std::string patched = file;
            patched[at + k] = (char)b.value;
            W6Run run = w6_trace_bytes(patched);
            ASSERT_EQ(run.status, 0) << (int)b.value << " at " << k;
            std::vector<std::string> texts;
            for (const std::string& l : w6_body(run.trace))
                if (l.rfind("TK_TEXT ", 0) == 0) texts.push_back(l);
            std::vector<std::string> expected;
            if (!b.stop) {
                std::string shown = line;
                shown[k] = (char)b.value;
                expected.push_back("TK_TEXT \"" + shown + "\"");
            } else {
                if (k > 0) expected.push_back("TK_TEXT \"" + line.substr(0, k) + "\"");
                if (k + 1 < line.size()) expected.push_back("TK_TEXT \"" + line.substr(k + 1) + "\"");
            }
            EXPECT_EQ(texts, expected) << (int)b.value << " at " << k << "\n" << run.trace;
        }
    }
}

// A span's stop character just before a bookmark's start or end or a note reference, and inside a
// note: it converts where it stands, and the boundary after it comes after it.
TEST(W6Fixtures, StopCharacterBesideABoundaryKeepsItsPlace)
{
    struct Stop {
        const char* file;
        const char* text;  // where the hyphen goes: text[at] becomes '-'
        size_t at;
        std::vector<std::string> lines;  // these lines follow one another in the body
    };
    const Stop stops[] = {
        {"bookmarks.doc", "One two", 3,
         {"TK_TEXT \"One\"", "TK_HYPHEN", "TK_MARK_BOOKMARK len=5 flags=0x02 name=\"inner\""}},
        {"bookmarks.doc", "two three", 2,
         {"TK_TEXT \"tw\"", "TK_HYPHEN", "TK_MARK_BOOKMARK len=5 flags=0x04 name=\"inner\"", "TK_TEXT \" three\""}},
        {"footnote.doc", "Body text", 8, {"TK_TEXT \"Body tex\"", "TK_HYPHEN", k_auto_notes, "TK_NOTE_FOOTNOTE number=0x0001"}},
        {"footnote.doc", "The footnote", 4, {"TK_NOTE_NUMBER", "TK_TEXT \" The \"", "TK_HYPHEN", "TK_TEXT \"ootnote text.\""}},
    };
    for (const Stop& c : stops) {
        std::string file = read_file(w6_data(c.file));
        const size_t at = file.find(c.text);
        ASSERT_NE(at, std::string::npos) << c.file << " " << c.text;
        file[at + c.at] = '-';
        W6Run run = w6_trace_bytes(file);
        ASSERT_EQ(run.status, 0) << c.file << " " << c.text;
        std::vector<std::string> body = w6_body(run.trace);
        EXPECT_NE(std::search(body.begin(), body.end(), c.lines.begin(), c.lines.end()), body.end())
            << c.file << " " << c.text << "\n" << run.trace;
    }
}

// Hidden text: a comment pair for most export sides, hidden marks for a WordPerfect 6 one.
TEST(W6Fixtures, HiddenTextByExportSide)
{
    W6Run comment = w6_trace_file(w6_data("hidden.doc"));
    EXPECT_EQ(comment.status, 0);
    std::vector<std::string> expected = {"TK_TEXT \"Shown \"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"hidden\"",
                                         "TK_MISC_COMMENT", "TK_TEXT \" shown.\"", "TK_HARD_RETURN"};
    EXPECT_EQ(w6_body(comment.trace), expected) << comment.trace;
    W6Options wp6;
    wp6.export_format = FMT_WP6;
    W6Run marks = w6_trace_file(w6_data("hidden.doc"), wp6);
    EXPECT_EQ(marks.status, 0);
    expected = {"TK_TEXT \"Shown \"", "TK_MARK_HIDDEN", "TK_TEXT \"hidden\"", "TK_MARK_HIDDEN value=0x80",
                "TK_TEXT \" shown.\"", "TK_HARD_RETURN"};
    EXPECT_EQ(w6_body(marks.trace), expected) << marks.trace;
}

// An encrypted document is refused before the document start is put.
TEST(W6Fixtures, EncryptedDocumentPutsNothing)
{
    W6Run run = w6_trace_file(w6_data("encrypted.doc"));
    EXPECT_EQ(run.status, ST_PROTECTED);
    EXPECT_EQ(run.result.tokens, 0u);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

// The lines of the trace that begin with one of the prefixes, in order.
std::vector<std::string> lines_with(const std::string& trace, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(at, end - at);
        for (const std::string& p : prefixes)
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
                break;
            }
        at = end + 1;
    }
    return out;
}

// The paragraph style's own properties: alignment, indent, size and bold from the style, italic
// added by the style based on it; the paragraph's tab stops (the indent's, its own right stop
// with a leader) on the document's default grid of 1 inch.
TEST(W6Styles, ParagraphsTakeTheirStylesProperties)
{
    W6Run run = w6_trace_file(w6_data("styles.doc"));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> got = lines_with(run.trace, {"TK_PAGEFMT_JUSTIFY", "TK_PAGEFMT_LR", "TK_PAGEFMT_TAB_SET",
                                                          "TK_FONT_CHANGE", "TK_TEXT"});
    auto tabs = [](const std::string& stops, const char* kind) {
        std::string pos = stops;
        for (int n = (int)std::count(stops.begin(), stops.end(), ',') + 1; n < 40; n++) pos += ",65535";
        return "TK_PAGEFMT_TAB_SET pos=[" + pos + "]" + kind + " base=0x05dc";
    };
    std::string font10 = "TK_FONT_CHANGE point_size=500 face_name=\"Times New Roman\" family=0x10 output_name=\"Times New Roman\" flags=0x04";
    std::string font24 = "TK_FONT_CHANGE point_size=1200 face_name=\"Times New Roman\" family=0x10 output_name=\"Times New Roman\" flags=0x04";
    std::vector<std::string> expected = {
        "TK_PAGEFMT_LR_MARGINS left=1500 right=1500", tabs("2700,3900,5100,6300,7500,8700", ""),
        "TK_PAGEFMT_JUSTIFY mode=2", "TK_PAGEFMT_LR_MARGINS left=2100 right=1500 left_indent=600",
        tabs("2100,2700,3900,5100,6300,7500,8700", ""), font24, "TK_TEXT \"Heading text\"", "TK_TEXT \"Quoted line\"",
        "TK_PAGEFMT_JUSTIFY", "TK_PAGEFMT_LR_MARGINS left=1500 right=1500", tabs("3900,5100,6300,7500,8700", " kind=#60"),
        font10, "TK_TEXT \"Body\"", "TK_TEXT \"tabbed\"", tabs("2700,3900,5100,6300,7500,8700", ""),
        "TK_TEXT \"Plain again.\""};
    EXPECT_EQ(got, expected) << run.trace;
}

// An export side that takes styles gets the style sheet as definitions (a heading with its
// heading mark, the alias of a name dropped) and the paragraph styles opened and closed around
// their paragraphs; without the flag neither is put.
TEST(W6Styles, StyleSheetAsDefinitionsWhenTheExportSideTakesThem)
{
    W6Options styles;
    styles.flags_set = true;
    styles.export_flags = DRV_STYLES;
    W6Run run = w6_trace_file(w6_data("styles.doc"), styles);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> got = lines_with(run.trace, {"TK_DOC_STYLE", "TK_GEN_MARK", "TK_STYLE", "TK_TEXT", "TK_HARD_RETURN"});
    std::vector<std::string> expected = {
        "TK_DOC_STYLE_DEF name=\"heading 1\" type=0x01 number=1 flag=0x01", "TK_GEN_MARK_BEGIN", "TK_DOC_STYLE_PART2",
        "TK_GEN_MARK_END", "TK_HARD_RETURN", "TK_DOC_STYLE_PART3", "TK_DOC_STYLE_DEF number=1",
        "TK_DOC_STYLE_DEF name=\"Quote\" type=0x01 number=2 flag=0x01", "TK_DOC_STYLE_PART2", "TK_HARD_RETURN",
        "TK_DOC_STYLE_PART3", "TK_DOC_STYLE_DEF number=2",
        "TK_STYLE_ON len=9 number=1 name=\"heading 1\" paragraph_style=0x01", "TK_STYLE_CODES_END", "TK_TEXT \"Heading text\"",
        "TK_STYLE_OFF len=9 number=1 name=\"heading 1\" paragraph_style=0x01", "TK_HARD_RETURN", "TK_STYLE_CODES_END",
        "TK_STYLE_ON len=5 number=2 name=\"Quote\" paragraph_style=0x01", "TK_STYLE_CODES_END", "TK_TEXT \"Quoted line\"",
        "TK_STYLE_OFF len=5 number=2 name=\"Quote\" paragraph_style=0x01", "TK_HARD_RETURN", "TK_STYLE_CODES_END",
        "TK_TEXT \"Body\"", "TK_TEXT \"tabbed\"", "TK_HARD_RETURN", "TK_TEXT \"Plain again.\"", "TK_HARD_RETURN"};
    EXPECT_EQ(got, expected) << run.trace;
    // The definitions' own codes are undone before the text: the body starts as without them.
    W6Run plain = w6_trace_file(w6_data("styles.doc"));
    EXPECT_EQ(plain.trace.find("TK_DOC_STYLE"), std::string::npos);
    EXPECT_EQ(plain.trace.find("TK_STYLE_"), std::string::npos);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

}  // namespace

// Property pages listed out of order in the bin tables are found as when listed in order: the
// same tokens, and each look-up a search of the sorted pages, not a walk over them all.
TEST(W6Fixtures, PagesListedOutOfOrderReadAsInOrder)
{
    W6Run in_order = w6_trace_file(w6_data("pages_in_order.doc"));
    W6Run reversed = w6_trace_file(w6_data("pages_reversed.doc"));
    ASSERT_EQ(in_order.status, 0);
    EXPECT_EQ(reversed.status, 0);
    EXPECT_NE(in_order.trace.find("ends paragraph 399."), std::string::npos);
    EXPECT_EQ(w6_body(reversed.trace), w6_body(in_order.trace));
    EXPECT_EQ(reversed.result.leaked_blocks, 0u);
}
