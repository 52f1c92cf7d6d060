// atmarkup_format.h - the at-sign command markup: control bytes, the handlers of its commands and
// the command table's entry form.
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

// What a command does; the handler runs at the opening of its argument and, for bracket
// commands, again at the closing delimiter.
enum AtmHandler : uint8_t {
    AH_DONE, AH_SKIP, AH_ATTR, AH_UNDERLINE, AH_WORD_UNDERLINE, AH_WORD, AH_KEY, AH_OVERSTRIKE, AH_CHAR,
    AH_INVISIBLE, AH_PAGE, AH_DATE, AH_SOURCEFILE, AH_ALIGN,
    AH_CHAPTER, AH_APPENDIX, AH_NUMBERED_HEADING, AH_HEADING_A, AH_PLAIN_HEADING,
    AH_BEGIN, AH_END, AH_OUTLINE, AH_NUMBERED, AH_MARK_LIST, AH_DESCRIPTION, AH_DISPLAY, AH_QUOTATION,
    AH_VERBATIM, AH_EXAMPLE, AH_ADDRESS, AH_JUSTIFY, AH_CENTER_PAGE, AH_GROUP, AH_KEEP_FOLLOWING,
    AH_NEEDSPACE, AH_NEWPAGE, AH_PGBLANK, AH_COLUMNS, AH_COLUMN, AH_LINELENGTH, AH_LEFTINDENT,
    AH_COMMENT, AH_MESSAGE, AH_FONT, AH_SIZE, AH_ENDF, AH_ENDS,
    AH_FNOTE, AH_SNOTE, AH_ENOTE, AH_NOTE_RESTART, AH_PLACE, AH_HEADER, AH_SET,
    AH_INDEX, AH_MAKETOC, AH_TAG, AH_PAGEREF, AH_STRING, AH_EVAL, AH_INCLUDE, AH_ESCAPE,
    AH_BOX_FIGURE, AH_BOX_TEXT, AH_BOX_TABLE, AH_EPS, AH_CAPTION, AH_BAR,
    AH_ADVANCE, AH_RESERVE, AH_KERN, AH_UNDENT, AH_WORDSPACING, AH_SPACING, AH_SPREAD, AH_TABSET,
    AH_TABDIVIDE, AH_PAGE_SETTING, AH_OFFSET, AH_STYLE,
};

struct AtmCommand {
    const char* name;  // lower case, French accents in the DOS code page
    uint8_t french;
    uint8_t handler;   // AtmHandler
    uint8_t value;     // attribute number, style, level, header sub-code << 4 | occurrence ...
};

extern const AtmCommand ATM_COMMANDS[];
extern const uint16_t ATM_COMMAND_COUNT;
