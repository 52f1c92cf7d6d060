// ff_fixture.h - fixed-field header files built field by field for the tests.
#pragma once
#include <string>

struct FfHeader {
    std::string title = "Title";
    std::string date = "12/15/26";
    std::string width = " 85 ", length = "110 ", top = " 10 ", bottom = " 10 ", left = " 100";  // 4 digits each
    char blocks = 'n';
    std::string first_page = "   ";
    std::string pitch = "fo";
    char justify = 'n';
    char height = '6';
};

// The format line of a plain ruler from the left margin column + 3 up to `end` columns later.
inline std::string ff_ruler(int columns, const std::string& spacing = "1")
{
    return "\xB3" + spacing + "\xFA" "1" + std::string((size_t)columns, '\xFA') + "\x11";
}

inline std::string ff_pad(std::string s, size_t size, char fill)
{
    s.resize(size, fill);
    return s;
}

// Header block, the two text blocks (each a format line, the text, the end mark) and the body.
inline std::string ff_file(const FfHeader& h, const std::string& body, const std::string& header_text = "",
                           const std::string& footer_text = "")
{
    std::string f = "6.0" + std::string(8, ' ');
    f += ff_pad(h.title, 35, ' ') + ff_pad("Author", 20, ' ') + ff_pad("", 20, ' ') + ff_pad("", 70, ' ');
    f += ff_pad(h.date, 8, ' ');
    f += std::string(201, ' ');
    for (const std::string* field : {&h.width, &h.length, &h.top, &h.bottom, &h.left}) f += ff_pad(*field, 5, ' ');
    f += std::string(10, ' ');
    f += h.blocks;
    f += ff_pad(h.first_page, 3, ' ') + "   n" + ff_pad(h.pitch, 2, ' ') + "  ";
    f += h.justify;
    f += h.height;
    f = ff_pad(f, 512, ' ');
    f += ff_pad(ff_ruler(62) + header_text + "\xDE", 512, '\0');
    f += ff_pad(ff_ruler(62) + footer_text + "\xDE", 512, '\0');
    return f + body;
}
