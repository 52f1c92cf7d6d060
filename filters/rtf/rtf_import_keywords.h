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
    X(ilvl) \
    X(listtext) \
    X(listoverridetable) \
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
    RH_ilvl = 18,
    RH_listtext = 19,
    RH_listoverridetable = 20,
    RH_style = 21,
    RH_align = 22,
    RH_fi = 23,
    RH_li = 24,
    RH_ri = 25,
    RH_parval = 26,
    RH_linespacing = 27,
    RH_keep = 28,
    RH_parflag = 29,
    RH_tx = 30,
    RH_tabkind = 31,
    RH_border = 32,
    RH_brstyle = 33,
    RH_brdrw = 34,
    RH_brsp = 35,
    RH_brdrcf = 36,
    RH_shading = 37,
    RH_pattern = 38,
    RH_stylesheet = 39,
    RH_frame = 40,
    RH_halign = 41,
    RH_posxdist = 42,
    RH_valign = 43,
    RH_vref = 44,
    RH_href = 45,
    RH_nowrap = 46,
    RH_framed = 47,
    RH_intbl = 48,
    RH_trowd = 49,
    RH_trq = 50,
    RH_rowval = 51,
    RH_cellx = 52,
    RH_clmgf = 53,
    RH_clmrg = 54,
    RH_clbrdr = 55,
    RH_clcolour = 56,
    RH_clpattern = 57,
    RH_cell = 58,
    RH_row = 59,
    RH_plain = 60,
    RH_charflag = 61,
    RH_font = 62,
    RH_fontsize = 63,
    RH_expnd = 64,
    RH_underline = 65,
    RH_ulnone = 66,
    RH_updn = 67,
    RH_revised = 68,
    RH_colour = 69,
    RH_fonttbl = 70,
    RH_colortbl = 71,
    RH_hexchar = 72,
    RH_dbchar = 73,
    RH_hardspace = 74,
    RH_softhyphen = 75,
    RH_nbhyphen = 76,
    RH_literal = 77,
    RH_special = 78,
    RH_chdate = 79,
    RH_chpgn = 80,
    RH_chftn = 81,
    RH_par = 82,
    RH_line = 83,
    RH_page = 84,
    RH_sect = 85,
    RH_tab = 86,
    RH_footnote = 87,
    RH_headfoot = 88,
    RH_annotation = 89,
    RH_info = 90,
    RH_infoitem = 91,
    RH_infodate = 92,
    RH_datepart = 93,
    RH_field = 94,
    RH_fldinst = 95,
    RH_fldrslt = 96,
    RH_star = 97,
    RH_mergecmd = 98,
    RH_mergenext = 99,
    RH_ask = 100,
    RH_fielddate = 101,
    RH_paranum = 102,
    RH_genlist = 103,
    RH_include = 104,
    RH_import = 105,
    RH_importname = 106,
    RH_dde = 107,
    RH_xe = 108,
    RH_tc = 109,
    RH_symbol = 110,
    RH_bookmark = 111,
    RH_pict = 112,
    RH_pichdr = 113,
    RH_macpict = 114,
    RH_bin = 115,
    RH_result = 116,
    RH_object = 117,
    RH_objemb = 118,
    RH_objnodata = 119,
    RH_objname = 120,
    RH_objtime = 121,
    RH_objdata = 122,
    RH_objsize = 123,
    RH_COUNT = 124,
};

enum : uint16_t { RTF_KEY_COUNT = 413 };  // the unknown-word row follows the last key

struct RtfKeyRow {
    uint16_t handler;  // RH_ number
    uint16_t arg;      // the handler's argument for this word
    const char* words;  // the words of the key, lower case, each followed by a blank; "*": any word
};
extern const uint32_t rtf_keys[RTF_KEY_COUNT];         // ascending
extern const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1];  // row i belongs to key i
extern const char* const rtf_handler_names[RH_COUNT];
