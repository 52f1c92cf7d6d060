// rtf_import_keywords.h - handler numbers and key table of the RTF control words (generated).
// Made by tools/gen_rtf_keywords.py from rtf_import_vocabulary.txt; do not edit.
#pragma once
#include <stdint.h>

// Every handler once, in the order of their numbers; X(name).
#define RTF_HANDLER_LIST(X) \
    X(unknown) \
    X(nothing) \
    X(codepage) \
    X(deff) \
    X(doc) \
    X(notepos) \
    X(skipgroup) \
    X(sectd) \
    X(sbk) \
    X(sec) \
    X(pgnstyle) \
    X(linemode) \
    X(vertalign) \
    X(titlepg) \
    X(pard) \
    X(style) \
    X(align) \
    X(fi) \
    X(li) \
    X(ri) \
    X(parval) \
    X(linespacing) \
    X(keep) \
    X(parflag) \
    X(tx) \
    X(tabkind) \
    X(border) \
    X(brstyle) \
    X(brdrw) \
    X(brsp) \
    X(brdrcf) \
    X(shading) \
    X(pattern) \
    X(stylesheet) \
    X(frame) \
    X(halign) \
    X(posxdist) \
    X(valign) \
    X(vref) \
    X(href) \
    X(nowrap) \
    X(framed) \
    X(intbl) \
    X(trowd) \
    X(trq) \
    X(rowval) \
    X(cellx) \
    X(clmgf) \
    X(clmrg) \
    X(clbrdr) \
    X(clcolour) \
    X(clpattern) \
    X(cell) \
    X(row) \
    X(plain) \
    X(charflag) \
    X(font) \
    X(fontsize) \
    X(expnd) \
    X(underline) \
    X(ulnone) \
    X(updn) \
    X(revised) \
    X(colour) \
    X(fonttbl) \
    X(colortbl) \
    X(hexchar) \
    X(dbchar) \
    X(hardspace) \
    X(softhyphen) \
    X(nbhyphen) \
    X(literal) \
    X(special) \
    X(chdate) \
    X(chpgn) \
    X(chftn) \
    X(par) \
    X(line) \
    X(page) \
    X(sect) \
    X(tab) \
    X(footnote) \
    X(headfoot) \
    X(annotation) \
    X(info) \
    X(infoitem) \
    X(infodate) \
    X(datepart) \
    X(field) \
    X(fldinst) \
    X(fldrslt) \
    X(star) \
    X(mergecmd) \
    X(mergenext) \
    X(ask) \
    X(fielddate) \
    X(paranum) \
    X(genlist) \
    X(include) \
    X(import) \
    X(importname) \
    X(dde) \
    X(xe) \
    X(tc) \
    X(symbol) \
    X(bookmark) \
    X(pict) \
    X(pichdr) \
    X(macpict) \
    X(result) \
    X(object) \
    X(objemb) \
    X(objnodata) \
    X(objname) \
    X(objtime) \
    X(objdata) \
    X(objsize) \

enum : uint16_t {
    RH_unknown = 0,
    RH_nothing = 1,
    RH_codepage = 2,
    RH_deff = 3,
    RH_doc = 4,
    RH_notepos = 5,
    RH_skipgroup = 6,
    RH_sectd = 7,
    RH_sbk = 8,
    RH_sec = 9,
    RH_pgnstyle = 10,
    RH_linemode = 11,
    RH_vertalign = 12,
    RH_titlepg = 13,
    RH_pard = 14,
    RH_style = 15,
    RH_align = 16,
    RH_fi = 17,
    RH_li = 18,
    RH_ri = 19,
    RH_parval = 20,
    RH_linespacing = 21,
    RH_keep = 22,
    RH_parflag = 23,
    RH_tx = 24,
    RH_tabkind = 25,
    RH_border = 26,
    RH_brstyle = 27,
    RH_brdrw = 28,
    RH_brsp = 29,
    RH_brdrcf = 30,
    RH_shading = 31,
    RH_pattern = 32,
    RH_stylesheet = 33,
    RH_frame = 34,
    RH_halign = 35,
    RH_posxdist = 36,
    RH_valign = 37,
    RH_vref = 38,
    RH_href = 39,
    RH_nowrap = 40,
    RH_framed = 41,
    RH_intbl = 42,
    RH_trowd = 43,
    RH_trq = 44,
    RH_rowval = 45,
    RH_cellx = 46,
    RH_clmgf = 47,
    RH_clmrg = 48,
    RH_clbrdr = 49,
    RH_clcolour = 50,
    RH_clpattern = 51,
    RH_cell = 52,
    RH_row = 53,
    RH_plain = 54,
    RH_charflag = 55,
    RH_font = 56,
    RH_fontsize = 57,
    RH_expnd = 58,
    RH_underline = 59,
    RH_ulnone = 60,
    RH_updn = 61,
    RH_revised = 62,
    RH_colour = 63,
    RH_fonttbl = 64,
    RH_colortbl = 65,
    RH_hexchar = 66,
    RH_dbchar = 67,
    RH_hardspace = 68,
    RH_softhyphen = 69,
    RH_nbhyphen = 70,
    RH_literal = 71,
    RH_special = 72,
    RH_chdate = 73,
    RH_chpgn = 74,
    RH_chftn = 75,
    RH_par = 76,
    RH_line = 77,
    RH_page = 78,
    RH_sect = 79,
    RH_tab = 80,
    RH_footnote = 81,
    RH_headfoot = 82,
    RH_annotation = 83,
    RH_info = 84,
    RH_infoitem = 85,
    RH_infodate = 86,
    RH_datepart = 87,
    RH_field = 88,
    RH_fldinst = 89,
    RH_fldrslt = 90,
    RH_star = 91,
    RH_mergecmd = 92,
    RH_mergenext = 93,
    RH_ask = 94,
    RH_fielddate = 95,
    RH_paranum = 96,
    RH_genlist = 97,
    RH_include = 98,
    RH_import = 99,
    RH_importname = 100,
    RH_dde = 101,
    RH_xe = 102,
    RH_tc = 103,
    RH_symbol = 104,
    RH_bookmark = 105,
    RH_pict = 106,
    RH_pichdr = 107,
    RH_macpict = 108,
    RH_result = 109,
    RH_object = 110,
    RH_objemb = 111,
    RH_objnodata = 112,
    RH_objname = 113,
    RH_objtime = 114,
    RH_objdata = 115,
    RH_objsize = 116,
    RH_COUNT = 117,
};

enum : uint16_t { RTF_KEY_COUNT = 404 };  // the unknown-word row follows the last key

struct RtfKeyRow {
    uint16_t handler;  // RH_ number
    uint16_t arg;      // the handler's argument for this word
};
extern const uint32_t rtf_keys[RTF_KEY_COUNT];         // ascending
extern const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1];  // row i belongs to key i
extern const char* const rtf_handler_names[RH_COUNT];
