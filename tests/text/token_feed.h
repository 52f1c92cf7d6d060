// token_feed.h - builds the input of the token_feed test filter: a list of tokens with their data.
// Records are filled through the frame's own structs, so a test says what a token carries by name.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>

#include "tokens.h"

struct TokenFeed {
    std::string bytes;

    TokenFeed& token(uint8_t code, uint8_t sub = 0, const void* data = nullptr, uint16_t size = 0, uint16_t length = 0)
    {
        bytes += (char)code;
        bytes += (char)sub;
        bytes += (char)(length & 0xFF);
        bytes += (char)(length >> 8);
        bytes += (char)(size & 0xFF);
        bytes += (char)(size >> 8);
        if (size) bytes.append((const char*)data, size);
        return *this;
    }
    template <typename R>
    TokenFeed& record(uint8_t code, uint8_t sub, const R& r)
    {
        return token(code, sub, &r, (uint16_t)sizeof(R));
    }
    TokenFeed& text(const std::string& s)
    {
        for (size_t at = 0; at < s.size(); at += TK_TEXT_MAX) {
            std::string run = s.substr(at, TK_TEXT_MAX);
            token(TK_TEXT, 0, run.data(), (uint16_t)run.size(), (uint16_t)run.size());
        }
        return *this;
    }
    TokenFeed& code(uint8_t c) { return token(c); }
    TokenFeed& byte_record(uint8_t code, uint8_t sub, uint8_t b) { return token(code, sub, &b, 1); }
};
