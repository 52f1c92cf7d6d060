// ww_fixture.h - small Word for Windows 1.x / 2.x documents built from the file's own layout for
// the import tests: text, property runs, sections, notes, bookmarks, pieces out of file order.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"

std::string le16(uint16_t v);
std::string le32(uint32_t v);

struct WwCharRun {
    uint32_t from, to;  // character positions
    std::string delta;  // the first bytes of a character record (2.x: 18-byte layout, 1.x: 12)
};
struct WwParaRun {
    uint32_t to;        // character position after the paragraph's end
    uint8_t style = 0;
    std::string codes;  // property codes after the style byte and the line-layout bytes
};
struct WwNote {
    uint32_t ref;       // character position of the reference mark in the main text
    bool automatic = true;
    std::string text;   // the note's text, with its paragraph end
};
struct WwBookmark {
    std::string name;
    uint32_t start, end;
};
struct WwPiece {
    uint32_t from, to;  // character positions; stored in the file in the order given
    uint16_t modifier = 0;
};

struct WwDoc {
    int generation = 2;
    std::string text;  // main text, paragraph ends included
    std::vector<WwNote> notes;
    std::vector<WwCharRun> chars;
    std::vector<WwParaRun> paras;  // in order; the last one ends at the end of the text
    std::vector<std::string> section_codes = {""};  // one section per entry
    std::vector<uint32_t> section_starts = {0};
    std::vector<WwBookmark> bookmarks;
    std::vector<WwPiece> pieces;  // empty: the text is stored in one run
    std::vector<std::string> piece_lists;  // type-1 property lists of the piece table
    std::vector<std::string> fonts = {"Times New Roman", "Symbol", "Arial"};
    std::string styles;  // empty: a minimal sheet with the normal style
    std::string summary_title;
    std::vector<std::string> header_texts;  // the header part, one text per entry
    std::string picture;                    // a picture record; the character at picture_cp points to it
    uint32_t picture_cp = 0xFFFFFFFF;
    uint16_t ident = 0, version = 0;  // 0: the generation's own
    uint16_t flags = 0;
    uint16_t dop_word0 = 0x20;  // footnotes at the bottom of the page
    uint16_t dop_word2 = 2;     // first note number 1, numbering not restarted on each page
    // Field types of the main text's field begins in order: when given, the field table lists
    // every field character (19, 20, 21) of the main text.
    std::vector<uint8_t> field_types;
};

std::string ww_file(const WwDoc& doc);
// A style sheet: the writers' form plus user styles from code 1 on, each with a name, a character
// delta and paragraph codes, based on the normal style.
struct WwUserStyle {
    std::string name;
    std::string chp;
    std::string codes;
};
std::string ww_style_sheet(int generation, const std::vector<WwUserStyle>& user, bool headings = false);
