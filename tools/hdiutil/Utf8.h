#pragma once
// The tool's one check of UTF-8 text: strict, so an overlong form or an encoded surrogate
// (which a reader decodes to another name, or refuses) does not pass as text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace img {

// Whether a name holds a tab, a line break or another control character below space.
inline bool hasControl(const std::string &name)
{
    for (char c : name) {
        if (uint8_t(c) < 0x20)
            return true;
    }
    return false;
}

// Whether `s` is well-formed UTF-8; `beyondBmp`, when given, is set when it holds a
// four-byte character (one beyond Unicode's basic plane).
inline bool isUtf8(const std::string &s, bool *beyondBmp = nullptr)
{
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (len == 4 && beyondBmp)
            *beyondBmp = true;
        i += len;
    }
    return true;
}

// A name's length in UTF-16 units (a character beyond the basic plane takes two), and
// whether it holds a character beyond Latin-1.
inline size_t utf16Units(const std::string &s, bool *beyondLatin1 = nullptr)
{
    size_t units = 0;
    for (char c : s) {
        units += (uint8_t(c) & 0xC0) != 0x80 ? (uint8_t(c) >= 0xF0 ? 2 : 1) : 0;
        if (beyondLatin1 && uint8_t(c) >= 0xC4)
            *beyondLatin1 = true;
    }
    return units;
}

// The first `units` UTF-16 units of `s`, not cutting a character in two.
inline std::string utf16Prefix(const std::string &s, size_t units)
{
    size_t at = 0, taken = 0;
    while (at < s.size()) {
        const size_t width = uint8_t(s[at]) >= 0xF0 ? 2 : 1;
        if (taken + width > units)
            break;
        taken += width;
        ++at;
        while (at < s.size() && (uint8_t(s[at]) & 0xC0) == 0x80)
            ++at;
    }
    return s.substr(0, at);
}

// `s` with every byte that is not part of a UTF-8 character written as \xHH.
inline std::string utf8Shown(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        while (len <= 4 && i + len <= s.size() && !isUtf8(s.substr(i, len)))
            ++len;
        if (len <= 4 && i + len <= s.size()) {
            out += s.substr(i, len);
            i += len;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("\\x") + hex[uint8_t(s[i]) >> 4] + hex[uint8_t(s[i]) & 15];
            ++i;
        }
    }
    return out;
}

// Appends the character `c` as UTF-8.
inline void putUtf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16BE text (a Joliet or UDF name, its surrogate pairs joined) as UTF-8, up to a NUL.
inline std::string fromUtf16be(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint32_t c = uint32_t(uint8_t(s[i])) << 8 | uint8_t(s[i + 1]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < s.size()) {
            const uint32_t low = uint32_t(uint8_t(s[i + 2])) << 8 | uint8_t(s[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c == 0)
            break;
        putUtf8(out, c);
    }
    return out;
}

}   // namespace img
