// atmarkup_format.h - the at-sign command markup: control bytes, argument delimiters and the
// commands the import knows, by English and French name.
#pragma once
#include <stdint.h>

// Control bytes of the text.
enum : uint8_t {
    ATM_LARGE = 0x01, ATM_BOLD = 0x02, ATM_INDEX = 0x04, ATM_ITALIC = 0x05, ATM_ALIGN = 0x06, ATM_INDENT = 0x07,
    ATM_OVERPRINT = 0x08, ATM_TAB = 0x09, ATM_LINE_END = 0x0A, ATM_RULER = 0x0B, ATM_PAGE = 0x0C,
    ATM_END = 0x0E, ATM_COMMAND_LINE = 0x0F, ATM_SUBSCRIPT = 0x11, ATM_SUPERSCRIPT = 0x13, ATM_UNDERLINE = 0x15,
    ATM_FIELD = 0x16, ATM_WORD_UNDERLINE = 0x17, ATM_STRIKEOUT = 0x18, ATM_HARD_SPACE = 0x1C,
    ATM_SOFT_HYPHEN_EOL = 0x1D, ATM_SOFT_HYPHEN = 0x1E, ATM_SOFT_LINE_END = 0x1F,
};

// What a command does with its argument.
enum : uint8_t {
    ATC_ATTRIBUTE = 1,  // an attribute over the argument
    ATC_HEADING,        // the argument is a heading paragraph
    ATC_DROP,           // the argument is not document text (names, settings, index entries)
    ATC_COMMENT,        // the argument is a comment
    ATC_NOTE,           // a footnote (value 0) or endnote (1)
    ATC_HEADER,         // a header or footer: sub-code and occurrence in value
    ATC_PAGE,           // a hard page
    ATC_JUSTIFY,        // a justification mode for the argument
    ATC_INDEX,          // an index entry made of the argument
    ATC_PAGE_NUMBER,    // the page-number character
    ATC_CHAR,           // the character of the number in the argument
    ATC_KEEP,           // marks the command done; the argument stays text
};

struct AtmCommand {
    const char* name;  // lower case, in the DOS code page for the French accents
    uint8_t french;
    uint8_t kind;      // ATC_ value
    uint8_t value;     // attribute number, note kind, header sub-code << 4 | occurrence, justify mode
};

// Sorted by unsigned byte order: found by binary search.
static const AtmCommand ATM_COMMANDS[] = {
    {"+", 0, ATC_ATTRIBUTE, 5},
    {"-", 0, ATC_ATTRIBUTE, 6},
    {"a", 0, ATC_ATTRIBUTE, 2},
    {"address", 0, ATC_KEEP, 0},
    {"adresse", 1, ATC_KEEP, 0},
    {"annexe", 1, ATC_HEADING, 1},
    {"appendix", 0, ATC_HEADING, 1},
    {"appendixsection", 0, ATC_HEADING, 2},
    {"b", 0, ATC_ATTRIBUTE, 12},
    {"basdepage", 1, ATC_HEADER, 0x21},
    {"basdepageimpair", 1, ATC_HEADER, 0x22},
    {"basdepagepair", 1, ATC_HEADER, 0x34},
    {"begin", 0, ATC_DROP, 0},
    {"center", 0, ATC_JUSTIFY, 2},
    {"centre", 1, ATC_JUSTIFY, 2},
    {"chaine", 1, ATC_DROP, 0},
    {"chapitre", 1, ATC_HEADING, 1},
    {"chapter", 0, ATC_HEADING, 1},
    {"char", 0, ATC_CHAR, 0},
    {"columnbreak", 0, ATC_PAGE, 0},
    {"comment", 0, ATC_COMMENT, 0},
    {"commentaire", 1, ATC_COMMENT, 0},
    {"d", 0, ATC_INDEX, 0},
    {"debut", 1, ATC_DROP, 0},
    {"e", 0, ATC_ATTRIBUTE, 8},
    {"end", 0, ATC_DROP, 0},
    {"enote", 0, ATC_NOTE, 1},
    {"entete", 1, ATC_HEADER, 0x01},
    {"enteteimpair", 1, ATC_HEADER, 0x02},
    {"entetepair", 1, ATC_HEADER, 0x14},
    {"fin", 1, ATC_DROP, 0},
    {"flushleft", 0, ATC_JUSTIFY, 0},
    {"flushright", 0, ATC_JUSTIFY, 3},
    {"fnote", 0, ATC_NOTE, 0},
    {"font", 0, ATC_DROP, 0},
    {"footer", 0, ATC_HEADER, 0x21},
    {"footere", 0, ATC_HEADER, 0x34},
    {"footero", 0, ATC_HEADER, 0x22},
    {"header", 0, ATC_HEADER, 0x01},
    {"headere", 0, ATC_HEADER, 0x14},
    {"headero", 0, ATC_HEADER, 0x02},
    {"headinga", 0, ATC_HEADING, 1},
    {"headingb", 0, ATC_HEADING, 2},
    {"headingc", 0, ATC_HEADING, 3},
    {"headingd", 0, ATC_HEADING, 4},
    {"i", 0, ATC_ATTRIBUTE, 8},
    {"include", 0, ATC_DROP, 0},
    {"inclusion", 1, ATC_DROP, 0},
    {"index", 1, ATC_INDEX, 0},
    {"ixref", 0, ATC_INDEX, 0},
    {"large", 0, ATC_ATTRIBUTE, 2},
    {"manuscript", 0, ATC_DROP, 0},
    {"message", 0, ATC_COMMENT, 0},
    {"newcolumn", 0, ATC_PAGE, 0},
    {"newpage", 0, ATC_PAGE, 0},
    {"niveaua", 1, ATC_HEADING, 1},
    {"niveaub", 1, ATC_HEADING, 2},
    {"niveauc", 1, ATC_HEADING, 3},
    {"niveaud", 1, ATC_HEADING, 4},
    {"noteb", 1, ATC_NOTE, 0},
    {"nouvellecolonne", 1, ATC_PAGE, 0},
    {"page", 0, ATC_PAGE_NUMBER, 0},
    {"pageheading", 0, ATC_HEADER, 0x01},
    {"pagenouvelle", 1, ATC_PAGE, 0},
    {"pageref", 0, ATC_DROP, 0},
    {"paragraph", 0, ATC_HEADING, 4},
    {"police", 1, ATC_DROP, 0},
    {"renvoi", 1, ATC_NOTE, 1},
    {"repere", 1, ATC_DROP, 0},
    {"section", 0, ATC_HEADING, 2},
    {"set", 0, ATC_DROP, 0},
    {"size", 0, ATC_DROP, 0},
    {"sourcefile", 0, ATC_DROP, 0},
    {"soussection", 1, ATC_HEADING, 3},
    {"string", 0, ATC_DROP, 0},
    {"style", 0, ATC_DROP, 0},
    {"subsection", 0, ATC_HEADING, 3},
    {"sur", 1, ATC_KEEP, 0},
    {"tabset", 0, ATC_DROP, 0},
    {"tag", 0, ATC_DROP, 0},
    {"u", 0, ATC_ATTRIBUTE, 14},
    {"un", 0, ATC_ATTRIBUTE, 14},
    {"ux", 0, ATC_ATTRIBUTE, 14},
    {"w", 0, ATC_ATTRIBUTE, 14},
    {"x", 0, ATC_ATTRIBUTE, 13},
};
