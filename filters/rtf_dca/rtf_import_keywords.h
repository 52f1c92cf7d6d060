// rtf_import_keywords.h - handler numbers and key table of the RTF control words (generated).
// Made by tools/gen_rtf_keywords.py from rtf_import_vocabulary.txt; do not edit.
#pragma once
#include <stdint.h>

// Every handler once, in the order of their numbers; X(name).
#define RTF_HANDLER_LIST(X) \
    X(unknown) \
    X(nothing) \
    X(codepage) \
    X(ansicpg) \
    X(unicode) \
    X(uc) \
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
    X(bin) \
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
    RH_ansicpg = 3,
    RH_unicode = 4,
    RH_uc = 5,
    RH_deff = 6,
    RH_doc = 7,
    RH_notepos = 8,
    RH_skipgroup = 9,
    RH_sectd = 10,
    RH_sbk = 11,
    RH_sec = 12,
    RH_pgnstyle = 13,
    RH_linemode = 14,
    RH_vertalign = 15,
    RH_titlepg = 16,
    RH_pard = 17,
    RH_style = 18,
    RH_align = 19,
    RH_fi = 20,
    RH_li = 21,
    RH_ri = 22,
    RH_parval = 23,
    RH_linespacing = 24,
    RH_keep = 25,
    RH_parflag = 26,
    RH_tx = 27,
    RH_tabkind = 28,
    RH_border = 29,
    RH_brstyle = 30,
    RH_brdrw = 31,
    RH_brsp = 32,
    RH_brdrcf = 33,
    RH_shading = 34,
    RH_pattern = 35,
    RH_stylesheet = 36,
    RH_frame = 37,
    RH_halign = 38,
    RH_posxdist = 39,
    RH_valign = 40,
    RH_vref = 41,
    RH_href = 42,
    RH_nowrap = 43,
    RH_framed = 44,
    RH_intbl = 45,
    RH_trowd = 46,
    RH_trq = 47,
    RH_rowval = 48,
    RH_cellx = 49,
    RH_clmgf = 50,
    RH_clmrg = 51,
    RH_clbrdr = 52,
    RH_clcolour = 53,
    RH_clpattern = 54,
    RH_cell = 55,
    RH_row = 56,
    RH_plain = 57,
    RH_charflag = 58,
    RH_font = 59,
    RH_fontsize = 60,
    RH_expnd = 61,
    RH_underline = 62,
    RH_ulnone = 63,
    RH_updn = 64,
    RH_revised = 65,
    RH_colour = 66,
    RH_fonttbl = 67,
    RH_colortbl = 68,
    RH_hexchar = 69,
    RH_dbchar = 70,
    RH_hardspace = 71,
    RH_softhyphen = 72,
    RH_nbhyphen = 73,
    RH_literal = 74,
    RH_special = 75,
    RH_chdate = 76,
    RH_chpgn = 77,
    RH_chftn = 78,
    RH_par = 79,
    RH_line = 80,
    RH_page = 81,
    RH_sect = 82,
    RH_tab = 83,
    RH_footnote = 84,
    RH_headfoot = 85,
    RH_annotation = 86,
    RH_info = 87,
    RH_infoitem = 88,
    RH_infodate = 89,
    RH_datepart = 90,
    RH_field = 91,
    RH_fldinst = 92,
    RH_fldrslt = 93,
    RH_star = 94,
    RH_mergecmd = 95,
    RH_mergenext = 96,
    RH_ask = 97,
    RH_fielddate = 98,
    RH_paranum = 99,
    RH_genlist = 100,
    RH_include = 101,
    RH_import = 102,
    RH_importname = 103,
    RH_dde = 104,
    RH_xe = 105,
    RH_tc = 106,
    RH_symbol = 107,
    RH_bookmark = 108,
    RH_pict = 109,
    RH_pichdr = 110,
    RH_macpict = 111,
    RH_bin = 112,
    RH_result = 113,
    RH_object = 114,
    RH_objemb = 115,
    RH_objnodata = 116,
    RH_objname = 117,
    RH_objtime = 118,
    RH_objdata = 119,
    RH_objsize = 120,
    RH_COUNT = 121,
};

enum : uint16_t { RTF_KEY_COUNT = 409 };  // the unknown-word row follows the last key

struct RtfKeyRow {
    uint16_t handler;  // RH_ number
    uint16_t arg;      // the handler's argument for this word
    const char* words;  // the words of the key, lower case, each followed by a blank; "*": any word
};
extern const uint32_t rtf_keys[RTF_KEY_COUNT];         // ascending
extern const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1];  // row i belongs to key i
extern const char* const rtf_handler_names[RH_COUNT];
