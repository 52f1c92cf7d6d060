// charmap.cpp - mapping between code pages and the neutral character sets.
// Double-byte pages map their national grid by arithmetic (layout: docs/character-sets.md).
#include "charmap.h"
#include "charmap_tables.h"

static constexpr uint16_t BLANK = 0x0020, NO_INDEX = 0xFFFF;

static constexpr unsigned GRID = 94;             // cells of a row of the 94 x 94 grids
static constexpr unsigned JIS_ROWS = 93;         // rows 1..93: the rows the neutral sets hold
static constexpr unsigned BIG5_TRAILS = 157;     // 0x40..0x7E and 0xA1..0xFE
static constexpr unsigned BIG5_LEADS = 89;       // 0xA1..0xF9
static constexpr unsigned JIS_ROW1_SET = 11;     // row 1, and the half-width katakana 0xA1..0xDF
static constexpr unsigned JIS_FIRST_SET = 36;    // rows 2..93, two rows a set
static constexpr unsigned KS_FIRST_SET = 83;     // rows 1..94, two rows a set
static constexpr uint16_t GB_BASE = 0x8200;      // packed index, sets 130..164
static constexpr uint16_t BIG5_BASE = 0xA500;    // packed index, sets 165..219

// The RTF reader selects 10001 for \mac documents, whose character set is the Macintosh one.
static constexpr uint16_t MAC_RTF_PAGE = 10001, MAC_PAGE = 10000;
static constexpr uint16_t UNICODE_PAGE = 1200;

static const CharmapPage* find_page(uint16_t code_page)
{
    if (code_page == MAC_RTF_PAGE) code_page = MAC_PAGE;
    for (unsigned i = 0; i < charmap_page_count; i++)
        if (charmap_pages[i].code_page == code_page) return &charmap_pages[i];
    return nullptr;
}

// Binary search over (key, value) pairs sorted by key; *found (where given) says whether the key is there.
static uint16_t lookup(const uint16_t* pairs, uint16_t count, uint16_t key, bool* found = nullptr)
{
    unsigned lo = 0, hi = count;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        uint16_t k = pairs[2 * mid];
        if (k == key) {
            if (found) *found = true;
            return pairs[2 * mid + 1];
        }
        if (k < key) lo = mid + 1;
        else hi = mid;
    }
    if (found) *found = false;
    return BLANK;
}

static bool grid_has(const CharmapPage* page, uint16_t index)
{
    return index != NO_INDEX && (page->grid_valid[index >> 5] >> (index & 31) & 1);
}

// ORDER FAMILY: code <-> grid index <-> neutral, as tools/gen_charmap.py computes them.

static uint16_t grid_index(CharmapFamily family, uint8_t lead, uint8_t trail)
{
    switch (family) {
    case FAMILY_JIS: {
        if (lead < 0x81 || lead > 0xEF || (lead > 0x9F && lead < 0xE0)) return NO_INDEX;
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return NO_INDEX;
        unsigned row = 2 * (lead - (lead <= 0x9F ? 0x81 : 0xC1)) + 1, cell;
        if (trail >= 0x9F) row++, cell = trail - 0x9E;
        else cell = trail - 0x3F - (trail > 0x7F);
        return row > JIS_ROWS ? NO_INDEX : (uint16_t)((row - 1) * GRID + cell - 1);
    }
    case FAMILY_KS:
    case FAMILY_GB:
        if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return NO_INDEX;
        return (uint16_t)((lead - 0xA1) * GRID + trail - 0xA1);
    case FAMILY_BIG5: {
        if (lead < 0xA1 || lead >= 0xA1 + BIG5_LEADS) return NO_INDEX;
        unsigned t;
        if (trail >= 0x40 && trail <= 0x7E) t = trail - 0x40;
        else if (trail >= 0xA1 && trail <= 0xFE) t = trail - 0xA1 + 63;
        else return NO_INDEX;
        return (uint16_t)((lead - 0xA1) * BIG5_TRAILS + t);
    }
    default:
        return NO_INDEX;
    }
}

static uint16_t code_of_index(CharmapFamily family, uint16_t index)
{
    switch (family) {
    case FAMILY_JIS: {
        unsigned row = index / GRID + 1, cell = index % GRID + 1;
        unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
        unsigned trail = row % 2 ? cell + 0x3F + (cell >= 64) : cell + 0x9E;
        return (uint16_t)(lead << 8 | trail);
    }
    case FAMILY_KS:
    case FAMILY_GB:
        return (uint16_t)((0xA1 + index / GRID) << 8 | (0xA1 + index % GRID));
    case FAMILY_BIG5: {
        unsigned t = index % BIG5_TRAILS;
        return (uint16_t)((0xA1 + index / BIG5_TRAILS) << 8 | (t < 63 ? 0x40 + t : 0xA1 + t - 63));
    }
    default:
        return BLANK;
    }
}

// An index h of the Chinese grids is packed so that no set but the first uses number 0.
static uint16_t pack(uint16_t h, uint16_t base) { return (uint16_t)(base + h + ((h + (h >> 8)) >> 8)); }

static uint16_t unpack(uint16_t neutral, uint16_t base, unsigned size)
{
    if (neutral < base) return NO_INDEX;
    uint16_t v = (uint16_t)(neutral - base);
    uint16_t h = (uint16_t)(v - (v >> 8));
    return h < size && pack(h, base) == neutral ? h : NO_INDEX;
}

static uint16_t neutral_of_index(CharmapFamily family, uint16_t index)
{
    unsigned r = index / GRID, k = index % GRID;
    switch (family) {
    case FAMILY_JIS:
        if (r == 0) return (uint16_t)(JIS_ROW1_SET << 8 | k);
        return (uint16_t)((JIS_FIRST_SET + (r - 1) / 2) << 8 | (k + GRID * ((r - 1) & 1)));
    case FAMILY_KS:
        return (uint16_t)((KS_FIRST_SET + r / 2) << 8 | (k + GRID * (r & 1)));
    case FAMILY_GB:
        return pack(index, GB_BASE);
    case FAMILY_BIG5:
        return pack(index, BIG5_BASE);
    default:
        return BLANK;
    }
}

static uint16_t index_of_neutral(CharmapFamily family, uint8_t set, uint8_t number)
{
    switch (family) {
    case FAMILY_JIS:
        if (set == JIS_ROW1_SET) return number < GRID ? number : NO_INDEX;
        if (set < JIS_FIRST_SET || set >= JIS_FIRST_SET + (JIS_ROWS - 1) / 2 || number >= 2 * GRID)
            return NO_INDEX;
        return (uint16_t)((1 + 2 * (set - JIS_FIRST_SET) + number / GRID) * GRID + number % GRID);
    case FAMILY_KS:
        if (set < KS_FIRST_SET || set >= KS_FIRST_SET + GRID / 2 || number >= 2 * GRID) return NO_INDEX;
        return (uint16_t)((2 * (set - KS_FIRST_SET) + number / GRID) * GRID + number % GRID);
    case FAMILY_GB:
        return unpack((uint16_t)(set << 8 | number), GB_BASE, GRID * GRID);
    case FAMILY_BIG5:
        return unpack((uint16_t)(set << 8 | number), BIG5_BASE, BIG5_LEADS * BIG5_TRAILS);
    default:
        return NO_INDEX;
    }
}

static bool is_halfwidth_kana(unsigned code) { return code >= 0xA1 && code <= 0xDF; }

uint16_t charmap_to_neutral(uint16_t code_page, uint16_t code)
{
    if (code < 0x80) return code;
    if (code_page == UNICODE_PAGE) return lookup(charmap_unicode_to_neutral, charmap_unicode_to_neutral_count, code);
    const CharmapPage* page = find_page(code_page);
    if (!page) return BLANK;
    if (page->family == FAMILY_SINGLE) return code <= 0xFF ? page->single[code - 0x80] : BLANK;
    if (code <= 0xFF) {
        bool kana = page->family == FAMILY_JIS && is_halfwidth_kana(code);
        return kana ? (uint16_t)(JIS_ROW1_SET << 8 | code) : BLANK;
    }
    uint16_t index = grid_index(page->family, (uint8_t)(code >> 8), (uint8_t)code);
    if (grid_has(page, index)) return neutral_of_index(page->family, index);
    return lookup(page->to_extra, page->to_extra_count, code);
}

static uint16_t from_neutral_search(uint16_t code_page, uint16_t key, bool* found);

// The last answers of the searches below, by page and character: a document that uses characters
// beyond ASCII uses few of them again and again (and a writer asks for each of them, found or not,
// every time it meets one). The tables do not change, so an answer stays true; one cache a thread.
struct FromNeutralSlot {
    uint16_t code_page, key, code;
    uint8_t found, valid;
};
enum : unsigned { FROM_NEUTRAL_SLOTS = 512 };
static thread_local FromNeutralSlot t_from_neutral[FROM_NEUTRAL_SLOTS];

uint16_t charmap_from_neutral_found(uint16_t code_page, uint8_t set, uint8_t number, bool* found)
{
    *found = true;
    if (set == 0 && number < 0x80) return number;
    uint16_t key = (uint16_t)(set << 8 | number);
    FromNeutralSlot* slot = &t_from_neutral[(key ^ (key >> 7) ^ (code_page * 31u)) % FROM_NEUTRAL_SLOTS];
    if (slot->valid && slot->key == key && slot->code_page == code_page) {
        *found = slot->found != 0;
        return slot->code;
    }
    uint16_t code = from_neutral_search(code_page, key, found);
    *slot = FromNeutralSlot{code_page, key, code, (uint8_t)(*found ? 1 : 0), 1};
    return code;
}

static uint16_t from_neutral_search(uint16_t code_page, uint16_t key, bool* found)
{
    *found = true;
    uint8_t set = (uint8_t)(key >> 8), number = (uint8_t)key;
    if (code_page == UNICODE_PAGE)
        return lookup(charmap_neutral_to_unicode, charmap_neutral_to_unicode_count, key, found);
    const CharmapPage* page = find_page(code_page);
    if (!page) {
        *found = false;
        return BLANK;
    }
    if (page->family == FAMILY_JIS && set == JIS_ROW1_SET && is_halfwidth_kana(number)) return number;
    uint16_t index = index_of_neutral(page->family, set, number);
    if (index != NO_INDEX) {
        *found = grid_has(page, index);
        return *found ? code_of_index(page->family, index) : BLANK;
    }
    return lookup(page->from_extra, page->from_extra_count, key, found);
}

uint16_t charmap_from_neutral(uint16_t code_page, uint8_t set, uint8_t number)
{
    bool found;
    return charmap_from_neutral_found(code_page, set, number, &found);
}

bool charmap_supports(uint16_t code_page) { return code_page == UNICODE_PAGE || find_page(code_page) != nullptr; }

void charmap_describe_pages(char* out, unsigned size)
{
    if (!size) return;
    unsigned n = 0;
    out[0] = 0;
    for (unsigned i = 0; i < charmap_page_count; i++) {
        unsigned cp = charmap_pages[i].code_page;
        char item[8];
        unsigned k = 0;
        char digits[6];
        unsigned d = 0;
        do digits[d++] = (char)('0' + cp % 10); while ((cp /= 10) && d < sizeof digits);
        if (i) item[k++] = ',', item[k++] = ' ';
        while (d) item[k++] = digits[--d];
        if (n + k + 1 > size) break;
        for (unsigned j = 0; j < k; j++) out[n++] = item[j];
        out[n] = 0;
    }
}

// The lead bytes every double-byte reader of the system uses.
bool charmap_is_lead_byte(uint16_t code_page, uint8_t byte)
{
    switch (code_page) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 934: return byte >= 0xA1 && byte <= 0xFE;
    case 936: return byte >= 0x80;
    case 938: case 949: case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
    }
}
