// ww_fixture.cpp - builds small Word for Windows 1.x / 2.x documents for the import tests.
#include "ww_fixture.h"

#include <algorithm>
#include <map>
#include <stdexcept>

// Turns a WwDoc description into the bytes of a Word document file, with numbers stored low byte
// first. ww_file lays out the text from offset 384, then the picture, the section deltas, one
// 512-byte page each for character and paragraph runs, and last the tables. Offsets are read off
// the size of the growing string, so the order of the appends fixes the layout. The header is
// filled in a separate buffer and copied over the reserved first bytes at the end. ww_style_sheet
// supplies the default style table when the document brings none.
std::string le16(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
std::string le32(uint32_t v) { return le16((uint16_t)v) + le16((uint16_t)(v >> 16)); }
// The 16-bit length counts its own two bytes, so an empty block is stored as the value 2.
static std::string block(const std::string& entries) { return le16((uint16_t)(entries.size() + 2)) + entries; }

// Names, character deltas, paragraph deltas and bases are parallel lists: fifteen built-in entries
// first, then the user styles in order. An entry added to one list must be added to all four and
// to the count.
std::string ww_style_sheet(int generation, const std::vector<WwUserStyle>& user, bool headings)
{
    std::string names, chps, paras, bases;
    for (int i = 0; i < 10; ++i) names += '\0';
    // Either value takes one byte, so the list keeps fifteen built-in entries whatever headings
    // says; 0 is an empty name, while 0xFF is a marker and not a length.
    for (int i = 0; i < 4; ++i) names += headings ? '\0' : '\xFF';  // HEADING 3..1 and NORMAL INDENT
    names += '\0';
    // Fourteen entries carry only the 0xFF marker; the fifteenth, appended next, is the one
    // built-in with a real record behind its length byte.
    for (int i = 0; i < 14; ++i) chps += '\xFF', paras += '\xFF';
    chps += generation == 2 ? bytes({7, 0, 0, 6, 0, 0, 0, 20}) : bytes({5, 0, 0x18, 0, 0, 20});
    paras += bytes({7, 0, 0, 0, 0, 0, 0, 0});
    bases = bytes({0xF2, 0, 0xF3, 0, 0, 0, 0xF5, 0});
    for (int i = 0; i < 7; ++i) bases += bytes({0xFF, 0});
    bases += bytes({0, 0, 0, 0, 0xFF, 0, 0, 0xDE});
    uint8_t code = 1;
    for (const WwUserStyle& u : user) {
        names += (char)u.name.size() + u.name;
        chps += (char)u.chp.size() + u.chp;
        // The seven bytes before the codes match the built-in record of length 7 above, so two
        // bytes of codes give a length byte of 9. Codes number the user styles from 1.
        std::string p = std::string(1, (char)code) + std::string(6, '\0') + u.codes;
        paras += (char)p.size() + p;
        bases += bytes({0, 0});
        ++code;
    }
    uint16_t count = (uint16_t)(15 + user.size());
    return le16(14) + block(names) + block(chps) + block(paras) + le16(count) + bases;
}

namespace {

// A stretch of file offsets, fc_to exclusive, with the delta that applies to it; an empty delta
// means no properties of its own.
struct Segment {
    uint32_t fc_from, fc_to;
    std::string delta;
};

// One property page: positions, delta bytes, deltas stored from the top down.
std::string page(const std::vector<Segment>& runs, bool words)
{
    std::string p(512, '\0');
    size_t n = runs.size();
    // Each run costs a 4-byte position and a 1-byte offset, plus one closing position, so 99 runs
    // is the most that pass (499 bytes). No runs at all also throws, which is what a document
    // without any text leads to.
    if (n == 0 || 5 * n + 4 > 500) throw std::runtime_error("fixture: too many runs for one page");
    uint32_t top = 511;
    // Equal deltas share one record, which saves room on the page.
    std::map<std::string, uint8_t> stored;
    for (size_t i = 0; i < n; ++i) {
        // Only the start of each run is stored, its end being the next start. The runs must
        // therefore be sorted and without gaps, as segments delivers them.
        std::string pos = le32(runs[i].fc_from);
        p.replace(4 * i, 4, pos);
        // Zero stays in place for a run without a delta; no record can begin at offset 0, because
        // the positions are there.
        uint8_t b = 0;
        if (!runs[i].delta.empty()) {
            auto it = stored.find(runs[i].delta);
            if (it != stored.end()) {
                b = it->second;
            } else {
                std::string d = runs[i].delta;
                // With words set, the length byte counts 16-bit units, so an odd delta is padded.
                // Seven bytes become eight and are stored with length 4.
                if (words && d.size() % 2) d += '\0';
                std::string rec = std::string(1, (char)(words ? d.size() / 2 : d.size())) + d;
                // Records start at even offsets because the run's byte holds half the offset. A
                // 4-byte record under top 511 would start at 507, is moved down to 506, and is
                // stored as 253.
                uint32_t at = (top - (uint32_t)rec.size()) & ~1u;
                p.replace(at, rec.size(), rec);
                top = at;
                b = (uint8_t)(at / 2);
                stored[runs[i].delta] = b;
            }
        }
        p[4 * (n + 1) + i] = (char)b;
    }
    p.replace(4 * n, 4, le32(runs[n - 1].fc_to));
    // Checked once at the end: the lowest record must not reach into the positions and offset
    // bytes growing from the front.
    if (top < 4 * (n + 1) + n) throw std::runtime_error("fixture: page overflow");
    p[511] = (char)n;
    return p;
}

}  // namespace

std::string ww_file(const WwDoc& doc)
{
    const bool v1 = doc.generation == 1;
    std::string chars = doc.text;
    uint32_t main_length = (uint32_t)doc.text.size();
    std::vector<uint32_t> note_starts;
    // Note and header positions are relative to the start of their own part, not to the whole
    // text.
    std::string note_text;
    for (const WwNote& n : doc.notes) {
        note_starts.push_back((uint32_t)note_text.size());
        note_text += n.text;
    }
    if (!doc.notes.empty()) note_text += "\r\n";  // the footnote part ends with a paragraph end
    chars += note_text;
    std::string header_text;
    std::vector<uint32_t> header_starts;
    for (const std::string& h : doc.header_texts) {
        header_starts.push_back((uint32_t)header_text.size());
        header_text += h;
    }
    // The closing position makes one more entry than there are header texts, so the last text has
    // an end too.
    header_starts.push_back((uint32_t)header_text.size());
    chars += header_text;
    uint32_t total = (uint32_t)chars.size();

    // Text placement: character position to file position.
    std::vector<WwPiece> pieces = doc.pieces;
    if (pieces.empty()) pieces.push_back({0, total, 0});
    // Keeps room for the header, which is shorter than 384 bytes in both generations and is
    // written last.
    std::string file(384, '\0');
    std::vector<uint32_t> piece_fc(pieces.size());
    // Text goes into the file in the order the caller lists the pieces, which need not be
    // character order.
    for (size_t i = 0; i < pieces.size(); ++i) {
        piece_fc[i] = (uint32_t)file.size();
        file += chars.substr(pieces[i].from, pieces[i].to - pieces[i].from);
    }
    auto fc_of = [&](uint32_t cp) -> uint32_t {
        for (size_t i = 0; i < pieces.size(); ++i)
            if (cp >= pieces[i].from && cp < pieces[i].to) return piece_fc[i] + (cp - pieces[i].from);
        return (uint32_t)file.size();
    };
    uint32_t text_end = (uint32_t)file.size();

    // Runs in file order: a run given in character positions splits where the pieces do.
    auto segments = [&](std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>> cp_runs) {
        std::vector<Segment> out;
        for (auto& r : cp_runs)
            for (uint32_t cp = r.first.first; cp < r.first.second;) {
                // Extends the stretch while the file offsets stay consecutive. With pieces 5-10
                // and then 0-5, the text of the second begins at 389, so a run over 3-7 becomes
                // 392-394 and 384-386.
                uint32_t fc = fc_of(cp), end = cp + 1;
                while (end < r.first.second && fc_of(end) == fc + (end - cp)) ++end;
                out.push_back({fc, fc + (end - cp), r.second});
                cp = end;
            }
        std::sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.fc_from < b.fc_from; });
        // Fills the gaps with empty deltas so the runs cover 384 to text_end without a break; in
        // the example above, 386-392 is added. The input runs must not overlap, since nothing here
        // splits them.
        std::vector<Segment> filled;
        uint32_t at = 384;
        for (const Segment& s : out) {
            if (s.fc_from > at) filled.push_back({at, s.fc_from, ""});
            filled.push_back(s);
            at = s.fc_to;
        }
        if (at < text_end) filled.push_back({at, text_end, ""});
        return filled;
    };
    uint32_t picture_fc = 0;
    // Appended after text_end was taken, so the picture bytes stay outside the range the runs
    // cover.
    if (!doc.picture.empty()) {
        picture_fc = (uint32_t)file.size();
        file += doc.picture;
    }
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>> cr, pr;
    for (const WwCharRun& c : doc.chars) cr.push_back({{c.from, c.to}, c.delta});
    if (doc.picture_cp != 0xFFFFFFFF) {
        std::string d(18, '\0');
        d[1] = 0x02;  // special character
        d.replace(14, 4, le32(picture_fc));
        if (v1) {
            d = std::string(12, '\0');
            d[1] = 0x02;
            d.replace(8, 4, le32(picture_fc));
        }
        cr.push_back({{doc.picture_cp, doc.picture_cp + 1}, d});
    }
    // Each paragraph run begins where the one before ended, so the list must be in ascending
    // order. Text past the last run gets an empty delta.
    uint32_t para_from = 0;
    for (const WwParaRun& p : doc.paras) {
        std::string d = std::string(1, (char)p.style) + std::string(6, '\0') + p.codes;
        pr.push_back({{para_from, p.to}, d});
        para_from = p.to;
    }
    if (para_from < total) pr.push_back({{para_from, total}, ""});

    // Section deltas, each in its own stretch of one block.
    while (file.size() % 512) file += '\0';
    std::vector<uint32_t> sect_fc;
    for (const std::string& codes : doc.section_codes) {
        if (codes.empty()) {
            sect_fc.push_back(0xFFFFFFFF);
            continue;
        }
        sect_fc.push_back((uint32_t)file.size());
        file += (char)codes.size() + codes;
    }
    while (file.size() % 512) file += '\0';
    // Pages are addressed by number, offset divided by 512, which is why the file is padded to a
    // full page first.
    uint16_t char_page = (uint16_t)(file.size() / 512);
    file += page(segments(cr), false);
    uint16_t para_page = (uint16_t)(file.size() / 512);
    file += page(segments(pr), true);

    std::string header(v1 ? 314 : 326, '\0');
    auto put16 = [&](size_t at, uint16_t v) { header.replace(at, 2, le16(v)); };
    auto put32 = [&](size_t at, uint32_t v) { header.replace(at, 4, le32(v)); };
    // Appends a table and records its offset and 16-bit length at the given header position.
    // Tables left out keep zero in both.
    auto entry = [&](size_t at, const std::string& table) {
        put32(at, (uint32_t)file.size());
        put16(at + 4, (uint16_t)table.size());
        file += table;
    };
    // Header fields from 0x112 on lie 12 bytes earlier in generation 1, so 0x112 becomes 0x106;
    // the ones before it are the same in both.
    size_t shift = v1 ? 12 : 0;

    std::string styles = doc.styles.empty() ? ww_style_sheet(doc.generation, {}) : doc.styles;
    entry(0x5E, styles);
    if (!doc.notes.empty()) {
        std::string refs, data, texts;
        for (const WwNote& n : doc.notes) {
            refs += le32(n.ref);
            data += le16(n.automatic ? 1 : 0);
        }
        refs += le32(main_length + 1);
        entry(0x64, refs + data);
        for (uint32_t s : note_starts) texts += le32(s);
        // Two closing positions set the final "\r\n" apart from the last note. One note of 4
        // characters gives 0, 4, 6.
        texts += le32((uint32_t)note_text.size() - 2) + le32((uint32_t)note_text.size());
        entry(0x6A, texts);
    }
    std::string sections;
    for (uint32_t s : doc.section_starts) sections += le32(s);
    sections += le32(main_length);
    // The descriptors follow the positions without a count, so section_starts and section_codes
    // need the same number of elements.
    for (uint32_t fc : sect_fc) sections += le16(0) + le32(fc);
    entry(0x7C, sections);
    if (!doc.header_texts.empty()) {
        std::string t;
        for (uint32_t h : header_starts) t += le32(h);
        entry(0x9A, t);
    }
    entry(0xA0, le32(384) + le32(text_end) + le16(char_page));
    entry(0xA6, le32(384) + le32(text_end) + le16(para_page));
    std::string fonts;
    for (const std::string& f : doc.fonts) {
        // The length byte leaves itself out: a five-letter name gives 8, for the name and three
        // further bytes. The generations differ in where the zero bytes go.
        if (v1) fonts += (char)(f.size() + 3) + std::string(1, '\x22') + f + std::string(2, '\0');
        else fonts += (char)(f.size() + 3) + std::string(1, '\x22') + std::string(1, '\0') + f + std::string(1, '\0');
    }
    if (v1) {
        fonts.clear();  // the built-in fonts stand for the first three
        for (size_t i = 3; i < doc.fonts.size(); ++i)
            fonts += (char)(doc.fonts[i].size() + 3) + std::string(1, '\x22') + doc.fonts[i] + std::string(2, '\0');
    }
    entry(0xB2, le16((uint16_t)(fonts.size() + 2)) + fonts);
    if (!doc.field_types.empty()) {
        std::string cps, data;
        size_t next_type = 0;
        for (uint32_t i = 0; i < main_length; ++i) {
            uint8_t c = (uint8_t)doc.text[i];
            if (c < 19 || c > 21) continue;
            cps += le32(i);
            // Types are used up in order at each byte 19, with 1 once the list runs out. Marks 19,
            // 20, 21 at 0, 5, 8 in a main text of 10 give positions 0, 5, 8, 11.
            uint8_t b1 = c == 19 ? (next_type < doc.field_types.size() ? doc.field_types[next_type++] : 1) : c == 20 ? 0xFF : 0x80;
            data += std::string(1, (char)c) + std::string(1, (char)b1);
        }
        cps += le32(main_length + 1);
        entry(0xB8, cps + data);
    }
    if (!doc.bookmarks.empty()) {
        std::string names, starts, ends, data;
        for (const WwBookmark& b : doc.bookmarks) names += (char)b.name.size() + b.name;
        entry(0xD6, le16((uint16_t)(names.size() + 2)) + names);
        for (size_t i = 0; i < doc.bookmarks.size(); ++i) {
            starts += le32(doc.bookmarks[i].start);
            ends += le32(doc.bookmarks[i].end);
            // Each start carries the index of its end, and both lists keep the caller's order.
            data += le16((uint16_t)i);
        }
        starts += le32(main_length + 1);
        ends += le32(main_length + 1);
        entry(0xDC, starts + data);
        entry(0xE2, ends);
    }
    std::string dop(v1 ? 66 : 58, '\0');
    dop.replace(0, 2, le16(doc.dop_word0));
    dop.replace(2, 2, le16(doc.dop_word2));
    if (v1) {
        dop.replace(10, 2, le16(15840));
        dop.replace(12, 2, le16(12240));
        for (int i = 0; i < 4; ++i) dop.replace(14 + 2 * i, 2, le16(1440));
        dop.replace(24, 2, le16(720));
    } else {
        dop.replace(10, 2, le16(720));
        dop.replace(14, 2, le16(360));
    }
    entry(0x112 - shift, dop);
    if (!doc.summary_title.empty()) {
        std::string s = bytes({0, 0}) + (char)doc.summary_title.size() + doc.summary_title;
        entry(0x118 - shift, le16((uint16_t)(s.size() + 2)) + s);
    }
    uint16_t flags = doc.flags;
    // Only pieces given by the caller produce this table; the default single piece leaves the text
    // in one run from 384, with flag 0x0004 not added.
    if (!doc.pieces.empty()) {
        std::string t;
        for (const std::string& l : doc.piece_lists) t += '\x01' + le16((uint16_t)l.size()) + l;
        // The table lists the pieces in character order, wherever their text lies in the file.
        std::vector<size_t> order(pieces.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pieces[a].from < pieces[b].from; });
        std::string ends, descs;
        for (size_t i : order) {
            // Only ends are stored after the leading 0, so the pieces must cover the text from 0
            // without gaps or overlaps. Two pieces make a list of 28 bytes.
            ends += le32(pieces[i].to);
            descs += le16(0) + le32(piece_fc[i]) + le16(pieces[i].modifier);
        }
        std::string list = le32(0) + ends + descs;
        t += '\x02' + le16((uint16_t)list.size()) + list;
        entry(0x11E - shift, t);
        flags |= 0x0004;
    }
    // Zero in ident or version means the default for the generation; any other value is written as
    // given.
    put16(0, doc.ident ? doc.ident : (v1 ? 0xA59B : 0xA5DB));
    put16(2, doc.version ? doc.version : (v1 ? 33 : 45));
    put16(0x0A, flags);
    put32(0x18, 384);
    put32(0x1C, text_end);
    // Has to follow the last entry call, since each one lengthens the file.
    put32(0x20, (uint32_t)file.size());
    put32(0x34, main_length);
    put32(0x38, (uint32_t)note_text.size());
    put32(0x3C, (uint32_t)header_text.size());
    // With the shift these are the last two words of the header in both generations, ending at 314
    // or 326.
    put16(0x142 - shift, 1);
    put16(0x144 - shift, 1);
    file.replace(0, header.size(), header);
    return file;
}
