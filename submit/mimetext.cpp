// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/mimetext.h"

#include "submit/encoders.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

constexpr std::string_view kLatin1 = "iso-8859-1";
constexpr std::string_view kUtf8 = "utf-8";

// The largest code point of well-formed UTF-8 (no overlong forms, no surrogates),
// or nothing when the bytes are not UTF-8.
std::optional<char32_t> LargestUtf8CodePoint(std::string_view text)
{
    char32_t largest = 0;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = uint8_t(text[i]);
        size_t length = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        if (text.size() - i < length)
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        largest = std::max(largest, cp);
        i += length;
    }
    return largest;
}

// UTF-8 whose characters all lie below U+0100, as one byte each.
std::string Utf8ToLatin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = uint8_t(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(((c & 0x03) << 6) | (uint8_t(text[i + 1]) & 0x3F));
            ++i;
        }
    }
    return out;
}

// Bytes per encoded word: 42 give 56 base64 characters, so that a word stays within the 75
// characters RFC 2047 allows with either charset's name ("=?ISO-8859-1?B?" ... "?=": 73).
constexpr size_t kWordBytes = 42;

} // namespace

bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (uint8_t(c) >= 0x80)
            return false;
    return true;
}

CharsetText InMimeCharset(std::string_view text)
{
    const std::optional<char32_t> largest =
        IsAscii(text) ? std::optional<char32_t>(0) : LargestUtf8CodePoint(text);
    if (!largest)
        return {std::string(text), kLatin1};
    if (*largest <= 0xFF)
        return {Utf8ToLatin1(text), kLatin1};
    return {std::string(text), kUtf8};
}

std::string MimeHeaderValue(std::string_view text)
{
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (IsAscii(line))
        return line;

    const CharsetText value = InMimeCharset(line);
    const std::string_view prefix = value.charset == kUtf8 ? "=?UTF-8?B?" : "=?ISO-8859-1?B?";
    const bool utf8 = value.charset == kUtf8;
    const std::string& bytes = value.bytes;
    std::string out;
    size_t start = 0;
    while (start < bytes.size()) {
        // A word holds whole characters: never end it before a UTF-8 continuation byte.
        size_t end = std::min(start + kWordBytes, bytes.size());
        while (utf8 && end < bytes.size() && (uint8_t(bytes[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty())
            out += "\r\n ";
        out += prefix;
        out += Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data() + start),
                            uint32_t(end - start));
        out += "?=";
        start = end;
    }
    return out;
}
