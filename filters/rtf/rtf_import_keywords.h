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
    X(nestprops) \
    X(itap) \
    X(shape) \
    X(shapetext) \
    X(shaperesult) \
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
    RH_nestprops = 60,
    RH_itap = 61,
    RH_shape = 62,
    RH_shapetext = 63,
    RH_shaperesult = 64,
    RH_plain = 65,
    RH_charflag = 66,
    RH_font = 67,
    RH_fontsize = 68,
    RH_expnd = 69,
    RH_underline = 70,
    RH_ulnone = 71,
    RH_updn = 72,
    RH_revised = 73,
    RH_colour = 74,
    RH_fonttbl = 75,
    RH_colortbl = 76,
    RH_hexchar = 77,
    RH_dbchar = 78,
    RH_hardspace = 79,
    RH_softhyphen = 80,
    RH_nbhyphen = 81,
    RH_literal = 82,
    RH_special = 83,
    RH_chdate = 84,
    RH_chpgn = 85,
    RH_chftn = 86,
    RH_par = 87,
    RH_line = 88,
    RH_page = 89,
    RH_sect = 90,
    RH_tab = 91,
    RH_footnote = 92,
    RH_headfoot = 93,
    RH_annotation = 94,
    RH_info = 95,
    RH_infoitem = 96,
    RH_infodate = 97,
    RH_datepart = 98,
    RH_field = 99,
    RH_fldinst = 100,
    RH_fldrslt = 101,
    RH_star = 102,
    RH_mergecmd = 103,
    RH_mergenext = 104,
    RH_ask = 105,
    RH_fielddate = 106,
    RH_paranum = 107,
    RH_genlist = 108,
    RH_include = 109,
    RH_import = 110,
    RH_importname = 111,
    RH_dde = 112,
    RH_xe = 113,
    RH_tc = 114,
    RH_symbol = 115,
    RH_bookmark = 116,
    RH_pict = 117,
    RH_pichdr = 118,
    RH_macpict = 119,
    RH_bin = 120,
    RH_result = 121,
    RH_object = 122,
    RH_objemb = 123,
    RH_objnodata = 124,
    RH_objname = 125,
    RH_objtime = 126,
    RH_objdata = 127,
    RH_objsize = 128,
    RH_COUNT = 129,
};

enum : uint16_t { RTF_KEY_COUNT = 427 };  // the unknown-word row follows the last key

struct RtfKeyRow {
    uint16_t handler;  // RH_ number
    uint16_t arg;      // the handler's argument for this word
    const char* words;  // the words of the key, lower case, each followed by a blank; "*": any word
};
extern const uint32_t rtf_keys[RTF_KEY_COUNT];         // ascending
extern const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1];  // row i belongs to key i
extern const char* const rtf_handler_names[RH_COUNT];
