// token_fields.cpp - the field tables of the token records and the (code, sub-code) -> record map.
// Every record is described byte for byte, carried bytes included, so a trace shows all of it.
#include "token_fields.h"

#include <stddef.h>

#include "token_records.h"
#include "tokens.h"

// Builds the constant tables that let a trace name and show the bytes of a token record. Every f_
// array lists the fields of one record struct with name, offset, size and kind, and an r_
// description joins that array with the struct's name and size. k_records then maps a token's code
// and sub-code to a description, which token_record_desc looks up, while token_record_desc_at
// hands out descriptions by index from k_all. The tables refer to one another by address, so
// callers receive pointers to shared data that they must not free.
#define FD(S, m, k) {#m, (uint16_t)offsetof(S, m), (uint16_t)sizeof(((S*)nullptr)->m), k, nullptr}
// For a member that is itself a described record: the kind is F_NEST, and the address of that
// record's description stands where FD puts null. In both macros the operand of sizeof is not
// evaluated, so the null pointer is never read, and the size is that of the whole member, arrays
// included. The casts hide a value that does not fit 16 bits: an offset of 65540 would be stored
// as 4 without a compile error.
#define FN(S, m, D) {#m, (uint16_t)offsetof(S, m), (uint16_t)sizeof(((S*)nullptr)->m), F_NEST, &D}
// The field count is taken from the array's own size, so arr must be the array itself, not a
// pointer to it. f_tab with its three entries gives 3, and a field added there is counted without
// a second edit. NO_VARIABLE_PART says that no further bytes follow the struct.
#define REC(S, arr) {#S, (uint16_t)sizeof(S), arr, (uint16_t)(sizeof(arr) / sizeof(arr[0])), NO_VARIABLE_PART}
// As REC, for a record whose struct is only the head of its data: at is the position where the
// undescribed bytes begin. r_data, written out by hand, uses the same member with 0, because all
// of its bytes are of that sort.
#define REC_VAR(S, arr, at) {#S, (uint16_t)sizeof(S), arr, (uint16_t)(sizeof(arr) / sizeof(arr[0])), at}

namespace {

// Fixed-length functions.
const FieldDesc f_ext_char[] = {FD(ExtCharData, number, F_U8), FD(ExtCharData, set, F_U8)};
// The kind is the one part of an entry that is chosen by hand. Nothing compares it with the
// member's type, so a member that changes width or becomes an array gets its new size here by
// itself but keeps the old kind until this line is edited too.
const FieldDesc f_tab[] = {FD(TabData, kind, F_X8), FD(TabData, current, F_S16), FD(TabData, target, F_S16)};
const FieldDesc f_indent[] = {FD(IndentData, flags, F_X8), FD(IndentData, current, F_S16),
                              FD(IndentData, indent, F_S16)};
// Switching on and switching off share this layout: k_records gives r_attr to both TK_ATTR_ON and
// TK_ATTR_OFF. The record therefore does not tell the two apart; only the token's code does.
const FieldDesc f_attr[] = {FD(AttrData, attr, F_ATTR)};
const FieldDesc f_block_protect[] = {FD(BlockProtectData, flags, F_X8), FD(BlockProtectData, size, F_S16)};
const FieldDesc f_hyph_alt[] = {FD(HyphAltCharData, flags, F_X8), FD(HyphAltCharData, normal, F_X16),
                                FD(HyphAltCharData, hyphenated, F_X16)};

// A description points to its f_ array and does not copy it, which works because both are
// constants that last for the whole run. The array has to be declared above this line, since REC
// also needs its size.
const RecordDesc r_ext_char = REC(ExtCharData, f_ext_char);
const RecordDesc r_tab = REC(TabData, f_tab);
const RecordDesc r_indent = REC(IndentData, f_indent);
const RecordDesc r_attr = REC(AttrData, f_attr);
const RecordDesc r_block_protect = REC(BlockProtectData, f_block_protect);
const RecordDesc r_hyph_alt = REC(HyphAltCharData, f_hyph_alt);

// Group 208.
const FieldDesc f_line_height[] = {FD(LineHeight, height, F_U16), FD(LineHeight, auto_height, F_U8)};
// Margins are unsigned and indents signed, and the kind decides how the same two bytes read:
// 0xFFF6 is 65526 as F_U16 but -10 as F_S16.
const FieldDesc f_lr_margins[] = {FD(LeftRightMargins, left, F_U16), FD(LeftRightMargins, right, F_U16),
                                  FD(LeftRightMargins, left_indent, F_S16),
                                  FD(LeftRightMargins, right_indent, F_S16)};
const FieldDesc f_line_spacing[] = {FD(LineSpacingRecord, spacing, F_U16)};
const FieldDesc f_hyph_zone[] = {FD(HyphZoneRecord, left_zone, F_U8), FD(HyphZoneRecord, right_zone, F_U8)};
// The size of an array member is entered in bytes and not in elements: an array of 40 words would
// have size 80. Code that steps through a field of kind F_U16S or F_X16S has to divide by the
// element width.
const FieldDesc f_tab_set[] = {FD(TabSetRecord, pos, F_U16S), FD(TabSetRecord, kind, F_BYTES),
                               FD(TabSetRecord, base, F_X16)};
const FieldDesc f_tb_margins[] = {FD(TopBottomMargins, top, F_U16), FD(TopBottomMargins, bottom, F_U16)};
const FieldDesc f_justify[] = {FD(JustifyRecord, mode, F_U8)};
const FieldDesc f_suppress[] = {FD(SuppressRecord, bits, F_X8)};
const FieldDesc f_pagenum_pos[] = {FD(PageNumPosRecord, position, F_U8), FD(PageNumPosRecord, value, F_U16)};
// name_length is listed as a field like the others and is not linked to paper_name. The entry for
// paper_name covers the whole member, so whoever wants only the used part must read the length
// field as well.
const FieldDesc f_page_size[] = {
    FD(PageSizeRecord, height, F_U16),       FD(PageSizeRecord, width, F_U16),
    FD(PageSizeRecord, paper_type, F_U8),    FD(PageSizeRecord, name_length, F_U8),
    FD(PageSizeRecord, paper_name, F_TEXT),  FD(PageSizeRecord, landscape, F_U8),
    FD(PageSizeRecord, form_flags, F_X8),    FD(PageSizeRecord, carried_49, F_X16),
    FD(PageSizeRecord, carried_51, F_X8),    FD(PageSizeRecord, carried_52, F_X8),
    FD(PageSizeRecord, adjust, F_U16S)};

// The struct's layout matters here, because sizeof counts padding but no entry names it.
// LineHeight holds a word and a byte: packed it is 3 bytes, and both fields cover them; with
// natural alignment it would be 4, and the last byte would belong to no field.
const RecordDesc r_line_height = REC(LineHeight, f_line_height);
const RecordDesc r_lr_margins = REC(LeftRightMargins, f_lr_margins);
const RecordDesc r_line_spacing = REC(LineSpacingRecord, f_line_spacing);
const RecordDesc r_hyph_zone = REC(HyphZoneRecord, f_hyph_zone);
const RecordDesc r_tab_set = REC(TabSetRecord, f_tab_set);
const RecordDesc r_tb_margins = REC(TopBottomMargins, f_tb_margins);
const RecordDesc r_justify = REC(JustifyRecord, f_justify);
const RecordDesc r_suppress = REC(SuppressRecord, f_suppress);
const RecordDesc r_pagenum_pos = REC(PageNumPosRecord, f_pagenum_pos);
const RecordDesc r_page_size = REC(PageSizeRecord, f_page_size);

// Group 209.
const FieldDesc f_font_color[] = {FD(FontColorRecord, red, F_U8), FD(FontColorRecord, green, F_U8),
                                  FD(FontColorRecord, blue, F_U8), FD(FontColorRecord, shade, F_U8)};
const FieldDesc f_font_sub2[] = {FD(FontSub2Record, value, F_X8)};
const FieldDesc f_font_sub3[] = {FD(FontSub3Record, values, F_BYTES)};
// Each entry carries its own offset, so the order of the lines does not affect which bytes a field
// names. It only sets the order in which code that walks the array meets the fields.
const FieldDesc f_font[] = {
    FD(FontDescriptor, metric_0, F_X16),          FD(FontDescriptor, char_width, F_U16),
    FD(FontDescriptor, metric_4, F_X16),          FD(FontDescriptor, metric_6, F_X16),
    FD(FontDescriptor, metric_8, F_X16),          FD(FontDescriptor, metric_10, F_X16),
    FD(FontDescriptor, type_bits, F_X16),         FD(FontDescriptor, family_class, F_X8),
    FD(FontDescriptor, style_class, F_X8),        FD(FontDescriptor, symbol_set, F_U8),
    FD(FontDescriptor, charset_bits, F_BYTES),    FD(FontDescriptor, point_size, F_U16),
    FD(FontDescriptor, style_bits, F_X8),         FD(FontDescriptor, face_name, F_TEXT),
    FD(FontDescriptor, carried_142, F_BYTES),     FD(FontDescriptor, typeface_word, F_X16),
    FD(FontDescriptor, family, F_X8),             FD(FontDescriptor, output_name, F_TEXT),
    FD(FontDescriptor, flags, F_X8),              FD(FontDescriptor, dbcs_byte, F_X8),
    FD(FontDescriptor, pool_byte, F_X8),          FD(FontDescriptor, pool_index, F_U16),
    FD(FontDescriptor, typeface_metrics, F_U16S), FD(FontDescriptor, typeface_value, F_X8),
    FD(FontDescriptor, typeface_class_bytes, F_BYTES), FD(FontDescriptor, wide_name_length, F_U16),
    FD(FontDescriptor, wide_name, F_X16S),        FD(FontDescriptor, typeface_tail, F_X16)};

const RecordDesc r_font_color = REC(FontColorRecord, f_font_color);
const RecordDesc r_font_sub2 = REC(FontSub2Record, f_font_sub2);
const RecordDesc r_font_sub3 = REC(FontSub3Record, f_font_sub3);
// Used in two ways: directly for TK_FONT_CHANGE, and as the nested font of InitialFontRecord
// further down. A field added to f_font therefore appears in the description of both records.
const RecordDesc r_font = REC(FontDescriptor, f_font);

// Group 210.
const FieldDesc f_math[] = {FD(MathDefinition, column_kinds, F_BYTES), FD(MathDefinition, blocks, F_BYTES)};
const FieldDesc f_columns[] = {FD(ColumnDefinition, count_flags, F_X8), FD(ColumnDefinition, edges, F_U16S),
                               FD(ColumnDefinition, line_flags, F_X8)};
const FieldDesc f_paranum[] = {FD(NumberingDefinition, level_chars, F_X16S), FD(NumberingDefinition, start, F_U16S),
                               FD(NumberingDefinition, level_flags, F_X8), FD(NumberingDefinition, carried_65, F_X8),
                               FD(NumberingDefinition, carried_66, F_BYTES)};
// Footnote and endnote options have the same layout, so k_records points both sub-codes to
// r_note_opts. A member that is meant for one of them still appears for the other.
const FieldDesc f_note_opts[] = {
    FD(NoteOptions, spacing_in_notes, F_U16), FD(NoteOptions, space_between, F_U16),
    FD(NoteOptions, keep_together, F_U16),    FD(NoteOptions, flags, F_X8),
    FD(NoteOptions, mark_count, F_U8),        FD(NoteOptions, numbering_chars, F_X16S),
    FD(NoteOptions, style_in_text, F_BYTES),  FD(NoteOptions, style_in_note, F_BYTES),
    FD(NoteOptions, left_margin, F_U16),      FD(NoteOptions, right_margin, F_U16),
    FD(NoteOptions, line_height, F_U16),      FD(NoteOptions, carried_64, F_X16S),
    FD(NoteOptions, carried_74, F_BYTES),     FD(NoteOptions, carried_77, F_X8),
    FD(NoteOptions, dbcs_78, F_X16S),         FD(NoteOptions, number_style, F_U8)};
// One layout serves the options of five box types: figure, table, text, user and equation. The
// record has no field for the type in this list; the sub-code carries it.
const FieldDesc f_box_opts[] = {
    FD(BoxOptions, numbering, F_U8),        FD(BoxOptions, shading, F_U8),
    FD(BoxOptions, border, F_X16),          FD(BoxOptions, carried_4, F_X16),
    FD(BoxOptions, outside_spacing, F_U16S), FD(BoxOptions, inside_spacing, F_U16S),
    FD(BoxOptions, caption_number, F_TEXT), FD(BoxOptions, carried_42, F_X16),
    FD(BoxOptions, carried_44, F_X16),      FD(BoxOptions, carried_46, F_X16),
    FD(BoxOptions, carried_48, F_X16),      FD(BoxOptions, carried_50, F_X16),
    FD(BoxOptions, carried_52, F_X16),      FD(BoxOptions, carried_54, F_X16),
    FD(BoxOptions, carried_56, F_BYTES),    FD(BoxOptions, carried_59, F_X8)};
// Three texts, each with a length field of its own ahead of it. The lengths are F_U8, so none of
// them can count above 255, and the offsets of the later texts are fixed: a short file_name does
// not move range_name forward.
const FieldDesc f_file_link[] = {
    FD(FileLinkRecord, carried_0, F_X8),         FD(FileLinkRecord, carried_1, F_X8),
    FD(FileLinkRecord, carried_2, F_X16S),       FD(FileLinkRecord, file_name_length, F_U8),
    FD(FileLinkRecord, file_name, F_TEXT),       FD(FileLinkRecord, range_name_length, F_U8),
    FD(FileLinkRecord, range_name, F_TEXT),      FD(FileLinkRecord, cell_range_length, F_U8),
    FD(FileLinkRecord, cell_range, F_TEXT)};
// Close to f_file_link but not a shorter copy of it: only one carried byte comes before the word
// array here, not two. The offsets must therefore come from LinkEndRecord, and neither array can
// stand in for the other.
const FieldDesc f_link_end[] = {FD(LinkEndRecord, carried_0, F_X8), FD(LinkEndRecord, carried_1, F_X16S),
                                FD(LinkEndRecord, file_name_length, F_U8), FD(LinkEndRecord, file_name, F_TEXT)};
const FieldDesc f_dde_link[] = {FD(DdeLinkRecord, carried_0, F_X16), FD(DdeLinkRecord, flags, F_X8),
                                FD(DdeLinkRecord, carried_3, F_X32), FD(DdeLinkRecord, carried_7, F_X16),
                                FD(DdeLinkRecord, link_name, F_TEXT), FD(DdeLinkRecord, link_text, F_TEXT)};
const FieldDesc f_dde_end[] = {FD(DdeEndRecord, value, F_X16)};
const FieldDesc f_para_border[] = {FD(ParaBorderRecord, unused_0, F_X8), FD(ParaBorderRecord, border, F_BYTES)};

const RecordDesc r_math = REC(MathDefinition, f_math);
const RecordDesc r_columns = REC(ColumnDefinition, f_columns);
const RecordDesc r_paranum = REC(NumberingDefinition, f_paranum);
const RecordDesc r_note_opts = REC(NoteOptions, f_note_opts);
const RecordDesc r_box_opts = REC(BoxOptions, f_box_opts);
const RecordDesc r_file_link = REC(FileLinkRecord, f_file_link);
const RecordDesc r_link_end = REC(LinkEndRecord, f_link_end);
const RecordDesc r_dde_link = REC(DdeLinkRecord, f_dde_link);
const RecordDesc r_dde_end = REC(DdeEndRecord, f_dde_end);
const RecordDesc r_para_border = REC(ParaBorderRecord, f_para_border);

// Table records.
const FieldDesc f_table_def[] = {
    FD(TableDefinition, flags, F_X8),          FD(TableDefinition, shading, F_U8),
    FD(TableDefinition, column_count, F_U16),  FD(TableDefinition, carried_4, F_X16),
    FD(TableDefinition, left_edge, F_U16),     FD(TableDefinition, gutter_left, F_U16),
    FD(TableDefinition, gutter_right, F_U16),  FD(TableDefinition, carried_12, F_X16S),
    FD(TableDefinition, left_edge_22, F_U16),  FD(TableDefinition, width, F_U16S),
    FD(TableDefinition, col_attr, F_X16S),     FD(TableDefinition, col_align, F_BYTES),
    FD(TableDefinition, row_count, F_U16),     FD(TableDefinition, column_values, F_X16S),
    FD(TableDefinition, column_bytes, F_BYTES), FD(TableDefinition, column_flags, F_X8),
    FD(TableDefinition, carried_539, F_BYTES)};
// Four rows of k_records lead to this layout: TK_TABLE_ROW and TK_TABLE_SUB3 in one group, the
// soft and the hard row in TK_GROUP_TABLEPG. A change to TableRowRecord alters what is shown for
// all four.
const FieldDesc f_table_row[] = {FD(TableRowRecord, row_flags, F_X8), FD(TableRowRecord, height, F_U16),
                                 FD(TableRowRecord, border_bytes, F_U8), FD(TableRowRecord, border, F_X16S)};
// The record has two formula lengths of different width: wp_formula_length is a byte and ends at
// 255, formula_length is a word and reaches 65535. formula itself is entered as F_BYTES, not
// F_TEXT, and with the member's full size, whichever length applies.
const FieldDesc f_table_cell[] = {
    FD(TableCellRecord, flags, F_X8),           FD(TableCellRecord, column, F_U8),
    FD(TableCellRecord, col_span, F_X8),        FD(TableCellRecord, row_span, F_U8),
    FD(TableCellRecord, attributes, F_X16),     FD(TableCellRecord, align, F_U8),
    FD(TableCellRecord, ext_flags, F_X8),       FD(TableCellRecord, wp_formula_length, F_U8),
    FD(TableCellRecord, formula, F_BYTES),      FD(TableCellRecord, colour_flags, F_X8),
    FD(TableCellRecord, formula_length, F_U16), FD(TableCellRecord, number_format, F_BYTES),
    FD(TableCellRecord, value_word, F_X16),     FD(TableCellRecord, value_byte, F_X8),
    FD(TableCellRecord, border_rgbp, F_BYTES),  FD(TableCellRecord, fore_rgbp, F_BYTES),
    FD(TableCellRecord, back_rgbp, F_BYTES),    FD(TableCellRecord, pattern, F_X8),
    FD(TableCellRecord, zero_1060, F_BYTES)};

const RecordDesc r_table_def = REC(TableDefinition, f_table_def);
const RecordDesc r_table_row = REC(TableRowRecord, f_table_row);
const RecordDesc r_table_cell = REC(TableCellRecord, f_table_cell);

// Group 211.
const FieldDesc f_align_char[] = {FD(AlignCharRecord, align_char, F_X16), FD(AlignCharRecord, thousands_char, F_X16)};
const FieldDesc f_underline[] = {FD(UnderlineModeRecord, mode, F_X8)};
// Shared by the seven sub-codes that set a new number: footnote, endnote and the five box types.
// Page numbers have a record of their own, since theirs also holds a style.
const FieldDesc f_new_number[] = {FD(NewNumberRecord, number, F_U16)};
const FieldDesc f_page_number[] = {FD(PageNumberRecord, number, F_U16), FD(PageNumberRecord, style, F_X8)};
const FieldDesc f_line_numbering[] = {FD(LineNumberingRecord, flags, F_X8), FD(LineNumberingRecord, position, F_U16),
                                      FD(LineNumberingRecord, start, F_U16)};
const FieldDesc f_advance[] = {FD(AdvanceRecord, kind, F_U8), FD(AdvanceRecord, amount, F_S16)};
const FieldDesc f_force_page[] = {FD(ForcePageRecord, parity, F_U8)};
const FieldDesc f_doc_flag[] = {FD(DocFlagRecord, flag, F_X8)};
const FieldDesc f_spacing[] = {FD(SpacingRecord, word_spacing, F_U16), FD(SpacingRecord, letter_spacing, F_U16)};
const FieldDesc f_justify_limits[] = {FD(JustifyLimitsRecord, compression, F_U16),
                                      FD(JustifyLimitsRecord, expansion, F_U16)};
const FieldDesc f_language[] = {FD(LanguageRecord, code, F_TEXT)};
const FieldDesc f_pagenum_style[] = {FD(PageNumStyleRecord, style, F_TEXT)};
// A member named unused still gets its entry. Without it the first bytes of the record would be
// missing from a trace, although sizeof(AuxValueRecord) counts them.
const FieldDesc f_aux_value[] = {FD(AuxValueRecord, unused_0, F_X16), FD(AuxValueRecord, value, F_X16)};

const RecordDesc r_align_char = REC(AlignCharRecord, f_align_char);
const RecordDesc r_underline = REC(UnderlineModeRecord, f_underline);
const RecordDesc r_new_number = REC(NewNumberRecord, f_new_number);
const RecordDesc r_page_number = REC(PageNumberRecord, f_page_number);
const RecordDesc r_line_numbering = REC(LineNumberingRecord, f_line_numbering);
const RecordDesc r_advance = REC(AdvanceRecord, f_advance);
const RecordDesc r_force_page = REC(ForcePageRecord, f_force_page);
const RecordDesc r_doc_flag = REC(DocFlagRecord, f_doc_flag);
const RecordDesc r_spacing = REC(SpacingRecord, f_spacing);
const RecordDesc r_justify_limits = REC(JustifyLimitsRecord, f_justify_limits);
const RecordDesc r_language = REC(LanguageRecord, f_language);
const RecordDesc r_pagenum_style = REC(PageNumStyleRecord, f_pagenum_style);
const RecordDesc r_aux_value = REC(AuxValueRecord, f_aux_value);

// Groups 213..217.
const FieldDesc f_hf[] = {FD(HeaderFooterRecord, occurrence, F_U8), FD(HeaderFooterRecord, height, F_U16),
                          FD(HeaderFooterRecord, dbcs_setting, F_X8), FD(HeaderFooterRecord, zero_4, F_BYTES)};
const FieldDesc f_note[] = {FD(NoteRecord, flags, F_X8), FD(NoteRecord, number, F_X16)};
const FieldDesc f_gen_mark[] = {FD(GenMarkRecord, kind, F_X8)};
const FieldDesc f_list_def[] = {FD(ListDefinition, kind, F_X8), FD(ListDefinition, numbering, F_BYTES),
                                FD(ListDefinition, concordance, F_TEXT)};
const FieldDesc f_index_entry[] = {FD(IndexEntry, heading, F_TEXT), FD(IndexEntry, subheading, F_TEXT)};
const FieldDesc f_toa_entry[] = {FD(ToaEntryRecord, section, F_X8), FD(ToaEntryRecord, short_form, F_TEXT)};
const FieldDesc f_endnote_place[] = {FD(EndnotePlaceRecord, value, F_X8), FD(EndnotePlaceRecord, carried_1, F_BYTES)};
const FieldDesc f_reference[] = {FD(ReferenceRecord, kind, F_X8), FD(ReferenceRecord, target, F_TEXT),
                                 FD(ReferenceRecord, shown, F_TEXT)};
const FieldDesc f_subdoc[] = {FD(SubdocRecord, value, F_X8), FD(SubdocRecord, file_name, F_TEXT),
                              FD(SubdocRecord, carried_81, F_BYTES)};
const FieldDesc f_date[] = {FD(DateFormat, tmpl, F_TEXT)};
const FieldDesc f_paranum_disp[] = {FD(ParagraphNumber, level, F_X8), FD(ParagraphNumber, text, F_TEXT)};
const FieldDesc f_printer_cmd[] = {FD(PrinterCommandHead, kind, F_X8)};
const FieldDesc f_cond_eop[] = {FD(CondEopRecord, lines, F_U8)};
const FieldDesc f_comment[] = {FD(CommentRecord, value, F_X8)};
const FieldDesc f_misc_byte[] = {FD(MiscByteRecord, value, F_X8)};
const FieldDesc f_leading[] = {FD(LeadingRecord, between_lines, F_S16), FD(LeadingRecord, after_return, F_S16)};
const FieldDesc f_code_ref[] = {FD(CodeRefRecord, high, F_X8), FD(CodeRefRecord, low, F_X8)};

// Headers, footers and watermarks, each in an A and a B form, use this one description. Which of
// the six it is can be told only from the sub-code, as f_hf has no field for it.
const RecordDesc r_hf = REC(HeaderFooterRecord, f_hf);
const RecordDesc r_note = REC(NoteRecord, f_note);
const RecordDesc r_gen_mark = REC(GenMarkRecord, f_gen_mark);
const RecordDesc r_list_def = REC(ListDefinition, f_list_def);
const RecordDesc r_index_entry = REC(IndexEntry, f_index_entry);
const RecordDesc r_toa_entry = REC(ToaEntryRecord, f_toa_entry);
const RecordDesc r_endnote_place = REC(EndnotePlaceRecord, f_endnote_place);
const RecordDesc r_reference = REC(ReferenceRecord, f_reference);
const RecordDesc r_subdoc = REC(SubdocRecord, f_subdoc);
const RecordDesc r_date = REC(DateFormat, f_date);
const RecordDesc r_paranum_disp = REC(ParagraphNumber, f_paranum_disp);
// The one description built with REC_VAR. PrinterCommandHead describes only kind, and the
// command's own bytes begin at position 1, right after it. The size stored here is that of the
// head alone, so the length of the whole data has to come from the token and not from this table.
const RecordDesc r_printer_cmd = REC_VAR(PrinterCommandHead, f_printer_cmd, 1);
const RecordDesc r_cond_eop = REC(CondEopRecord, f_cond_eop);
const RecordDesc r_comment = REC(CommentRecord, f_comment);
const RecordDesc r_misc_byte = REC(MiscByteRecord, f_misc_byte);
const RecordDesc r_leading = REC(LeadingRecord, f_leading);
const RecordDesc r_code_ref = REC(CodeRefRecord, f_code_ref);

// Groups 218, 219, 223.
const FieldDesc f_box[] = {
    FD(BoxRecord, number, F_X16),          FD(BoxRecord, anchor, F_X8),
    FD(BoxRecord, align, F_X8),            FD(BoxRecord, width, F_U16),
    FD(BoxRecord, height, F_U16),          FD(BoxRecord, h_offset, F_U16),
    FD(BoxRecord, v_offset, F_U16),        FD(BoxRecord, h_distance, F_U16),
    FD(BoxRecord, carried_14, F_X16),      FD(BoxRecord, v_distance, F_U16),
    FD(BoxRecord, spacing_18, F_U16S),     FD(BoxRecord, carried_26, F_X16),
    FD(BoxRecord, position_28, F_U16),     FD(BoxRecord, position_30, F_U16),
    FD(BoxRecord, carried_32, F_BYTES),    FD(BoxRecord, unscaled_width, F_U16),
    FD(BoxRecord, unscaled_height, F_U16), FD(BoxRecord, carried_38, F_X16),
    FD(BoxRecord, scale_x, F_U16),         FD(BoxRecord, scale_y, F_U16),
    FD(BoxRecord, carried_44, F_X16),      FD(BoxRecord, carried_46, F_X16),
    FD(BoxRecord, contents, F_X8),         FD(BoxRecord, file_name, F_TEXT),
    FD(BoxRecord, dbcs_text, F_BYTES),     FD(BoxRecord, dbcs_byte, F_X8),
    FD(BoxRecord, carried_80, F_BYTES),    FD(BoxRecord, object_flag, F_X16),
    FD(BoxRecord, carried_84, F_BYTES),    FD(BoxRecord, carried_98, F_X8),
    FD(BoxRecord, frame_number, F_U16),    FD(BoxRecord, carried_101, F_BYTES),
    FD(BoxRecord, width_103, F_U16),       FD(BoxRecord, height_105, F_U16),
    FD(BoxRecord, carried_107, F_X16S),    FD(BoxRecord, carried_115, F_BYTES)};
const FieldDesc f_style_on[] = {FD(StyleOn, carried_0, F_X8), FD(StyleOn, number, F_U8), FD(StyleOn, name, F_TEXT),
                                FD(StyleOn, paragraph_style, F_X8)};
// Style off has more carried fields ahead of number and name than style on has, so the same two
// names lie at other offsets in StyleOn. Reading one record with the other's description would
// show the wrong bytes under the right names.
const FieldDesc f_style_off[] = {FD(StyleOff, carried_0, F_X16), FD(StyleOff, carried_2, F_X16),
                                 FD(StyleOff, carried_4, F_X8),  FD(StyleOff, number, F_U8),
                                 FD(StyleOff, name, F_TEXT),     FD(StyleOff, paragraph_style, F_X8)};
const FieldDesc f_open_style[] = {FD(OpenStyle, number, F_U8), FD(OpenStyle, name, F_TEXT)};
const FieldDesc f_codes_end[] = {FD(StyleCodesEnd, value, F_X8)};
const FieldDesc f_box_text[] = {FD(BoxTextRecord, rotation, F_U16), FD(BoxTextRecord, char_count, F_U16),
                                FD(BoxTextRecord, carried_4, F_X16), FD(BoxTextRecord, source_text_length, F_U16)};

// Horizontal and vertical lines use the box record as well, which makes seven sub-codes for this
// description. For a line, a trace thus lists every box field, including file_name and the scale
// values.
const RecordDesc r_box = REC(BoxRecord, f_box);
const RecordDesc r_style_on = REC(StyleOn, f_style_on);
const RecordDesc r_style_off = REC(StyleOff, f_style_off);
const RecordDesc r_open_style = REC(OpenStyle, f_open_style);
const RecordDesc r_codes_end = REC(StyleCodesEnd, f_codes_end);
const RecordDesc r_box_text = REC(BoxTextRecord, f_box_text);

// Groups 224, 252, 253.
const FieldDesc f_dbcs_overlay[] = {FD(DbcsOverlayRecord, values, F_X16S)};
const FieldDesc f_dbcs_sub2[] = {FD(DbcsSub2Record, value_0, F_X8), FD(DbcsSub2Record, value_1, F_X16),
                                 FD(DbcsSub2Record, value_3, F_X16), FD(DbcsSub2Record, value_5, F_X8)};
const FieldDesc f_dbcs_setting[] = {FD(DbcsSettingRecord, setting, F_X8)};
const FieldDesc f_dbcs_sub4[] = {FD(DbcsSub4Record, kind, F_X8), FD(DbcsSub4Record, value_1, F_U16),
                                 FD(DbcsSub4Record, value_3, F_U16)};
const FieldDesc f_revised[] = {FD(SummaryRevised, marker, F_X8), FD(SummaryRevised, year, F_U16),
                               FD(SummaryRevised, month, F_U8),  FD(SummaryRevised, day, F_U8),
                               FD(SummaryRevised, hour, F_U8),   FD(SummaryRevised, minute, F_U8),
                               FD(SummaryRevised, tail, F_BYTES)};
// Stands here, ahead of the other descriptions of these groups, because f_summary takes its
// address in the next array and the name must be declared by then. k_records has no row for it: it
// is reached through the revised field of the summary, or by index through k_all.
const RecordDesc r_revised = REC(SummaryRevised, f_revised);
// The offsets inside r_revised count from the start of SummaryRevised, not of SummaryRecord. A
// reader has to add the two: a nested field at offset 1 of a member that starts at 100 lies at
// byte 101 of the record.
const FieldDesc f_summary[] = {
    FD(SummaryRecord, created, F_TEXT),  FD(SummaryRecord, title, F_TEXT),   FD(SummaryRecord, doc_type, F_TEXT),
    FD(SummaryRecord, subject, F_TEXT),  FD(SummaryRecord, author, F_TEXT),  FD(SummaryRecord, typist, F_TEXT),
    FD(SummaryRecord, abstract, F_TEXT), FD(SummaryRecord, account, F_TEXT), FD(SummaryRecord, keywords, F_TEXT),
    FN(SummaryRecord, revised, r_revised), FD(SummaryRecord, carried_1512, F_X8)};
const FieldDesc f_binding[] = {FD(BindingRecord, flags, F_X8), FD(BindingRecord, carried_1, F_X8),
                               FD(BindingRecord, carried_2, F_U16), FD(BindingRecord, carried_4, F_U16),
                               FD(BindingRecord, gutter, F_U16)};
// F_STREAM marks a member that refers to a stream, here and in f_object. The entry covers only the
// reference stored in the record; the size says nothing about how much the stream holds.
const FieldDesc f_picture[] = {FD(PictureStreamRef, handle_var, F_STREAM), FD(PictureStreamRef, count, F_U16),
                               FD(PictureStreamRef, format, F_U16)};
// The font member is nested by FN, so its fields are not repeated here. r_font is declared far
// above, with the font group, and that group must stay ahead of this one for the address to be
// known.
const FieldDesc f_initial_font[] = {FD(InitialFontRecord, printer_name, F_TEXT),
                                    FD(InitialFontRecord, printer_file, F_TEXT),
                                    FD(InitialFontRecord, carried_50, F_BYTES), FN(InitialFontRecord, font, r_font)};
const FieldDesc f_style_def[] = {FD(StyleDefinition, name, F_TEXT), FD(StyleDefinition, type, F_X8),
                                 FD(StyleDefinition, description, F_TEXT), FD(StyleDefinition, number, F_U8),
                                 FD(StyleDefinition, flag, F_X8)};
const FieldDesc f_object[] = {FD(ObjectStreamRef, handle_var, F_STREAM), FD(ObjectStreamRef, count, F_U16)};
const FieldDesc f_bidir[] = {FD(BidirPrintRecord, value, F_X8)};
const FieldDesc f_para_spacing[] = {FD(ParaSpacingRecord, before, F_U16), FD(ParaSpacingRecord, after, F_U16)};
const FieldDesc f_hidden[] = {FD(HiddenRecord, value, F_X8)};
const FieldDesc f_bookmark[] = {FD(BookmarkRecord, flags, F_X8), FD(BookmarkRecord, name, F_TEXT)};
const FieldDesc f_border[] = {FD(BorderRecord, kind, F_U8),          FD(BorderRecord, colour_shade, F_BYTES),
                              FD(BorderRecord, lines, F_BYTES),      FD(BorderRecord, flags_shading, F_X8),
                              FD(BorderRecord, colour_56, F_X16),    FD(BorderRecord, colour_58, F_X16),
                              FD(BorderRecord, carried_60, F_BYTES)};
const FieldDesc f_drop_cap[] = {FD(DropCapRecord, bytes, F_BYTES)};

const RecordDesc r_dbcs_overlay = REC(DbcsOverlayRecord, f_dbcs_overlay);
const RecordDesc r_dbcs_sub2 = REC(DbcsSub2Record, f_dbcs_sub2);
const RecordDesc r_dbcs_setting = REC(DbcsSettingRecord, f_dbcs_setting);
const RecordDesc r_dbcs_sub4 = REC(DbcsSub4Record, f_dbcs_sub4);
const RecordDesc r_summary = REC(SummaryRecord, f_summary);
const RecordDesc r_binding = REC(BindingRecord, f_binding);
const RecordDesc r_picture = REC(PictureStreamRef, f_picture);
const RecordDesc r_initial_font = REC(InitialFontRecord, f_initial_font);
const RecordDesc r_style_def = REC(StyleDefinition, f_style_def);
const RecordDesc r_object = REC(ObjectStreamRef, f_object);
const RecordDesc r_bidir = REC(BidirPrintRecord, f_bidir);
const RecordDesc r_para_spacing = REC(ParaSpacingRecord, f_para_spacing);
const RecordDesc r_hidden = REC(HiddenRecord, f_hidden);
const RecordDesc r_bookmark = REC(BookmarkRecord, f_bookmark);
const RecordDesc r_border = REC(BorderRecord, f_border);
const RecordDesc r_drop_cap = REC(DropCapRecord, f_drop_cap);

// Records that are only `length` bytes of data.
const RecordDesc r_data = {"data", 0, nullptr, 0, 0};

// One more than the largest uint8_t, so it can never equal a sub-code passed to token_record_desc.
// This is also why TokenRecordEntry keeps sub in 16 bits: cut to a byte, 0x100 would become 0, and
// the row would match only sub-code 0.
enum : uint16_t { ANY_SUB = 0x100 };

// One row of the token map. Rows may share a description, and desc only points to it.
struct TokenRecordEntry {
    uint8_t code;
    uint16_t sub;  // ANY_SUB for the fixed-length functions
    // Set in every row of k_records, so a null result of the search can only mean that no row
    // matched.
    const RecordDesc* desc;
};

// Searched from the top, and the first match wins, so a row with ANY_SUB would hide any later row
// of the same code. A token without a row is not an error: the lookup gives null for it. Five rows
// name r_data on purpose, which makes such a token known but shows its data as plain bytes. A new
// record struct needs a row here and an entry in k_all as well, since neither table is derived
// from the other.
const TokenRecordEntry k_records[] = {
    {TK_EXT_CHAR, ANY_SUB, &r_ext_char},
    {TK_TAB, ANY_SUB, &r_tab},
    {TK_INDENT, ANY_SUB, &r_indent},
    {TK_ATTR_ON, ANY_SUB, &r_attr},
    {TK_ATTR_OFF, ANY_SUB, &r_attr},
    {TK_BLOCK_PROTECT, ANY_SUB, &r_block_protect},
    {TK_HYPH_ALT_CHAR, ANY_SUB, &r_hyph_alt},

    {TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, &r_line_height},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, &r_lr_margins},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, &r_line_spacing},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, &r_hyph_zone},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, &r_tab_set},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, &r_tb_margins},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, &r_justify},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, &r_suppress},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, &r_pagenum_pos},
    {TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, &r_page_size},

    {TK_GROUP_FONT, TK_FONT_COLOR, &r_font_color},
    {TK_GROUP_FONT, TK_FONT_CHANGE, &r_font},
    {TK_GROUP_FONT, TK_FONT_SUB2, &r_font_sub2},
    {TK_GROUP_FONT, TK_FONT_SUB3, &r_font_sub3},
    {TK_GROUP_FONT, TK_FONT_PLATFORM, &r_data},

    {TK_GROUP_DEF, TK_DEF_MATH, &r_math},
    {TK_GROUP_DEF, TK_DEF_COLUMNS, &r_columns},
    {TK_GROUP_DEF, TK_DEF_PARANUM, &r_paranum},
    {TK_GROUP_DEF, TK_DEF_FOOTNOTE_OPTS, &r_note_opts},
    {TK_GROUP_DEF, TK_DEF_ENDNOTE_OPTS, &r_note_opts},
    {TK_GROUP_DEF, TK_DEF_FIGURE_OPTS, &r_box_opts},
    {TK_GROUP_DEF, TK_DEF_TABLEBOX_OPTS, &r_box_opts},
    {TK_GROUP_DEF, TK_DEF_TEXTBOX_OPTS, &r_box_opts},
    {TK_GROUP_DEF, TK_DEF_USERBOX_OPTS, &r_box_opts},
    {TK_GROUP_DEF, TK_DEF_EQUATION_OPTS, &r_box_opts},
    {TK_GROUP_DEF, TK_DEF_TABLE, &r_table_def},
    {TK_GROUP_DEF, TK_DEF_FILE_LINK, &r_file_link},
    {TK_GROUP_DEF, TK_DEF_LINK_END, &r_link_end},
    {TK_GROUP_DEF, TK_DEF_DDE_LINK, &r_dde_link},
    {TK_GROUP_DEF, TK_DEF_DDE_END, &r_dde_end},
    {TK_GROUP_DEF, TK_DEF_PARA_BORDER, &r_para_border},

    {TK_GROUP_SET, TK_SET_ALIGN_CHAR, &r_align_char},
    {TK_GROUP_SET, TK_SET_UNDERLINE_MODE, &r_underline},
    {TK_GROUP_SET, TK_SET_FOOTNOTE_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_ENDNOTE_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_PAGE_NUMBER, &r_page_number},
    {TK_GROUP_SET, TK_SET_LINE_NUMBERING, &r_line_numbering},
    {TK_GROUP_SET, TK_SET_ADVANCE, &r_advance},
    {TK_GROUP_SET, TK_SET_FORCE_PAGE, &r_force_page},
    {TK_GROUP_SET, TK_SET_SUB8, &r_doc_flag},
    {TK_GROUP_SET, TK_SET_SPACING, &r_spacing},
    {TK_GROUP_SET, TK_SET_JUSTIFY_LIMITS, &r_justify_limits},
    {TK_GROUP_SET, TK_SET_FIGURE_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_TABLEBOX_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_TEXTBOX_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_USERBOX_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_EQUATION_NUMBER, &r_new_number},
    {TK_GROUP_SET, TK_SET_LANGUAGE, &r_language},
    {TK_GROUP_SET, TK_SET_PAGENUM_STYLE, &r_pagenum_style},

    {TK_GROUP_AUX, TK_AUX_VALUE, &r_aux_value},

    {TK_GROUP_HF, TK_HF_HEADER_A, &r_hf},
    {TK_GROUP_HF, TK_HF_HEADER_B, &r_hf},
    {TK_GROUP_HF, TK_HF_FOOTER_A, &r_hf},
    {TK_GROUP_HF, TK_HF_FOOTER_B, &r_hf},
    {TK_GROUP_HF, TK_HF_WATERMARK_A, &r_hf},
    {TK_GROUP_HF, TK_HF_WATERMARK_B, &r_hf},

    {TK_GROUP_NOTE, TK_NOTE_FOOTNOTE, &r_note},
    {TK_GROUP_NOTE, TK_NOTE_ENDNOTE, &r_note},

    {TK_GROUP_GEN, TK_GEN_MARK_BEGIN, &r_gen_mark},
    {TK_GROUP_GEN, TK_GEN_MARK_END, &r_gen_mark},
    {TK_GROUP_GEN, TK_GEN_DEFINE, &r_list_def},
    {TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, &r_index_entry},
    {TK_GROUP_GEN, TK_GEN_TOA_ENTRY, &r_toa_entry},
    {TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, &r_endnote_place},
    {TK_GROUP_GEN, TK_GEN_REFERENCE, &r_reference},
    {TK_GROUP_GEN, TK_GEN_TARGET, &r_data},
    {TK_GROUP_GEN, TK_GEN_SUBDOC, &r_subdoc},
    {TK_GROUP_GEN, TK_GEN_SUBDOC_BEGIN, &r_subdoc},
    {TK_GROUP_GEN, TK_GEN_SUBDOC_END, &r_subdoc},

    {TK_GROUP_DISP, TK_DISP_DATE, &r_date},
    {TK_GROUP_DISP, TK_DISP_PARANUM, &r_paranum_disp},
    {TK_GROUP_DISP, TK_DISP_OVERSTRIKE, &r_data},
    {TK_GROUP_DISP, TK_DISP_PAGENUM, &r_data},

    {TK_GROUP_MISC, TK_MISC_PRINTER_CMD, &r_printer_cmd},
    {TK_GROUP_MISC, TK_MISC_COND_EOP, &r_cond_eop},
    {TK_GROUP_MISC, TK_MISC_COMMENT, &r_comment},
    {TK_GROUP_MISC, TK_MISC_KERNING, &r_misc_byte},
    {TK_GROUP_MISC, TK_MISC_OUTLINE_ON, &r_misc_byte},
    {TK_GROUP_MISC, TK_MISC_LEADING, &r_leading},
    {TK_GROUP_MISC, TK_MISC_CODE_REF, &r_code_ref},

    {TK_GROUP_BOX, TK_BOX_FIGURE, &r_box},
    {TK_GROUP_BOX, TK_BOX_TABLE, &r_box},
    {TK_GROUP_BOX, TK_BOX_TEXT, &r_box},
    {TK_GROUP_BOX, TK_BOX_USER, &r_box},
    {TK_GROUP_BOX, TK_BOX_EQUATION, &r_box},
    {TK_GROUP_BOX, TK_BOX_HLINE, &r_box},
    {TK_GROUP_BOX, TK_BOX_VLINE, &r_box},

    {TK_GROUP_STYLE, TK_STYLE_ON, &r_style_on},
    {TK_GROUP_STYLE, TK_STYLE_OFF, &r_style_off},
    {TK_GROUP_STYLE, TK_STYLE_OPEN, &r_open_style},
    {TK_GROUP_STYLE, TK_STYLE_CODES_END, &r_codes_end},

    {TK_GROUP_TABLE, TK_TABLE_CELL, &r_table_cell},
    {TK_GROUP_TABLE, TK_TABLE_ROW, &r_table_row},
    {TK_GROUP_TABLE, TK_TABLE_SUB3, &r_table_row},
    {TK_GROUP_TABLEPG, TK_TABLEPG_CELL, &r_table_cell},
    {TK_GROUP_TABLEPG, TK_TABLEPG_ROW_SOFT, &r_table_row},
    {TK_GROUP_TABLEPG, TK_TABLEPG_ROW_HARD, &r_table_row},

    {TK_GROUP_BOXTEXT, TK_BOXTEXT, &r_box_text},

    {TK_GROUP_DBCS, TK_DBCS_OVERLAY, &r_dbcs_overlay},
    {TK_GROUP_DBCS, TK_DBCS_SUB2, &r_dbcs_sub2},
    {TK_GROUP_DBCS, TK_DBCS_SETTING, &r_dbcs_setting},
    {TK_GROUP_DBCS, TK_DBCS_SUB4, &r_dbcs_sub4},

    {TK_GROUP_DOC, TK_DOC_SUMMARY, &r_summary},
    {TK_GROUP_DOC, TK_DOC_BINDING, &r_binding},
    {TK_GROUP_DOC, TK_DOC_PICTURE, &r_picture},
    {TK_GROUP_DOC, TK_DOC_INITIAL_FONT, &r_initial_font},
    {TK_GROUP_DOC, TK_DOC_STYLE_DEF, &r_style_def},
    {TK_GROUP_DOC, TK_DOC_OBJECT, &r_object},

    {TK_GROUP_MARK, TK_MARK_BIDIR_PRINT, &r_bidir},
    {TK_GROUP_MARK, TK_MARK_PARA_SPACING, &r_para_spacing},
    {TK_GROUP_MARK, TK_MARK_HIDDEN, &r_hidden},
    {TK_GROUP_MARK, TK_MARK_BOOKMARK, &r_bookmark},
    {TK_GROUP_MARK, TK_MARK_BARCODE, &r_data},
    {TK_GROUP_MARK, TK_MARK_BORDER, &r_border},
    {TK_GROUP_MARK, TK_MARK_DROP_CAP, &r_drop_cap},
};

// Every description once, however many rows of k_records share it; r_new_number has seven rows
// there and one entry here. r_revised is listed although no token maps to it, so code that goes
// through this list also meets the nested record by itself. Nothing checks the list for
// completeness: a description left out still compiles and is then missing from
// token_record_desc_at. Inserting one in the middle moves the index of those after it.
const RecordDesc* const k_all[] = {
    &r_ext_char, &r_tab, &r_indent, &r_attr, &r_block_protect, &r_hyph_alt, &r_line_height, &r_lr_margins,
    &r_line_spacing, &r_hyph_zone, &r_tab_set, &r_tb_margins, &r_justify, &r_suppress, &r_pagenum_pos,
    &r_page_size, &r_font_color, &r_font_sub2, &r_font_sub3, &r_font, &r_math, &r_columns, &r_paranum,
    &r_note_opts, &r_box_opts, &r_file_link, &r_link_end, &r_dde_link, &r_dde_end, &r_para_border,
    &r_table_def, &r_table_row, &r_table_cell, &r_align_char, &r_underline, &r_new_number, &r_page_number,
    &r_line_numbering, &r_advance, &r_force_page, &r_doc_flag, &r_spacing, &r_justify_limits, &r_language,
    &r_pagenum_style, &r_aux_value, &r_hf, &r_note, &r_gen_mark, &r_list_def, &r_index_entry, &r_toa_entry,
    &r_endnote_place, &r_reference, &r_subdoc, &r_date, &r_paranum_disp, &r_printer_cmd, &r_cond_eop,
    &r_comment, &r_misc_byte, &r_leading, &r_code_ref, &r_box, &r_style_on, &r_style_off, &r_open_style,
    &r_codes_end, &r_box_text, &r_dbcs_overlay, &r_dbcs_sub2, &r_dbcs_setting, &r_dbcs_sub4, &r_revised,
    &r_summary, &r_binding, &r_picture, &r_initial_font, &r_style_def, &r_object, &r_bidir, &r_para_spacing,
    &r_hidden, &r_bookmark, &r_border, &r_drop_cap, &r_data,
};

}  // namespace

// Finds the description for a token by a linear search of k_records. For a fixed-length function
// sub is ignored: TK_TAB gives r_tab whether sub is 0 or 7. For a group code both values must
// match, so a known group with an unlisted sub-code gives null just as an unknown code does.
const RecordDesc* token_record_desc(uint8_t code, uint8_t sub)
{
    for (const TokenRecordEntry& e : k_records)
        if (e.code == code && (e.sub == ANY_SUB || e.sub == sub)) return e.desc;
    // Null and not r_data, so that a caller can tell an unlisted token from one that is listed as
    // plain data; token_generic_desc supplies the fallback.
    return nullptr;
}

// Lets a caller visit all descriptions without knowing their number: start at 0, which is
// r_ext_char, and go on until null comes back after r_data.
const RecordDesc* token_record_desc_at(unsigned index)
{
    // The bound follows the array's size, so k_all can grow without an edit here. As index is
    // unsigned, a negative argument turns into a very large one and also gives null.
    return index < sizeof(k_all) / sizeof(k_all[0]) ? k_all[index] : nullptr;
}

// The generic description, for codes and sub-codes without a name.
const RecordDesc* token_generic_desc() { return &r_data; }
