// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/encoders.h"

#include <array>
#include <cstring>

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two alphabet characters for every 12-bit value: half the lookups of the
// 6-bit alphabet, and the table (8 KiB) stays in the first-level cache.
struct CharPair {
    char c[2];
};
constexpr auto kBase64Pairs = [] {
    std::array<CharPair, 4096> table{};
    for (unsigned i = 0; i < 4096; ++i)
        table[i] = {{kBase64Alphabet[i >> 6], kBase64Alphabet[i & 0x3F]}};
    return table;
}();

constexpr bool Passes(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The encoded form of every byte, padded to four characters so that the writer
// stores a fixed width and advances by the real length.
struct UrlCode {
    char c[4];
};
constexpr auto kUrlCodes = [] {
    std::array<UrlCode, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        if (Passes(uint8_t(b)))
            table[b] = {{char(b), 0, 0, 0}};
        else if (b == ' ')
            table[b] = {{'+', 0, 0, 0}};
        else
            table[b] = {{'%', kHexDigits[b >> 4], kHexDigits[b & 0x0F], 0}};
    }
    return table;
}();
constexpr auto kUrlLengths = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = (Passes(uint8_t(b)) || b == ' ') ? 1 : 3;
    return table;
}();

inline void PutPair(char* out, unsigned index)
{
    std::memcpy(out, kBase64Pairs[index].c, 2);
}

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

char* Base64EncodeTo(const uint8_t* data, uint32_t count, char* out)
{
    const uint8_t* p = data;
    const uint8_t* const end = data + count;

    // Six bytes per step from one eight-byte load; the two spare bytes must exist.
    while (end - p >= 8) {
        const uint64_t v = LoadBigEndian64(p);
        PutPair(out, unsigned(v >> 52) & 0xFFF);
        PutPair(out + 2, unsigned(v >> 40) & 0xFFF);
        PutPair(out + 4, unsigned(v >> 28) & 0xFFF);
        PutPair(out + 6, unsigned(v >> 16) & 0xFFF);
        p += 6;
        out += 8;
    }
    while (end - p >= 3) {
        const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
        PutPair(out, v >> 12);
        PutPair(out + 2, v & 0xFFF);
        p += 3;
        out += 4;
    }
    const ptrdiff_t rest = end - p;
    if (rest > 0) {
        const unsigned b0 = p[0];
        const unsigned b1 = rest == 2 ? p[1] : 0;
        out[0] = kBase64Alphabet[b0 >> 2];
        out[1] = kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[2] = rest == 2 ? kBase64Alphabet[(b1 & 0x0F) << 2] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

std::string Base64Encode(const uint8_t* data, uint32_t count)
{
    std::string ret;
    ResizeForOverwrite(ret, Base64EncodedSize(count));
    Base64EncodeTo(data, count, ret.data());
    return ret;
}

size_t UrlEncodedSize(const char* data, size_t count)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    // Branch-free range tests so that the compiler vectorises the count; the
    // byte-wide partial sums keep the vector lanes narrow.
    size_t escaped = 0;
    size_t i = 0;
    while (i < count) {
        const size_t block = count - i < 255 ? count - i : 255;
        uint8_t partial = 0;
        for (size_t j = 0; j < block; ++j) {
            const uint8_t c = p[i + j];
            const uint8_t digit = uint8_t(c - '0') < 10;
            const uint8_t letter = uint8_t((c | 0x20) - 'a') < 26;
            const uint8_t space = c == ' ';
            partial += uint8_t(1 - (digit | letter | space));
        }
        escaped += partial;
        i += block;
    }
    return count + 2 * escaped;
}

char* UrlEncodeTo(const char* data, size_t count, char* out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    const auto* const end = p + count;
    // A four-byte store may run past the current code; while four input bytes
    // remain, at least four output bytes remain too, so it stays inside.
    while (end - p >= 4) {
        const uint8_t c = *p++;
        std::memcpy(out, kUrlCodes[c].c, 4);
        out += kUrlLengths[c];
    }
    while (p != end) {
        const uint8_t c = *p++;
        std::memcpy(out, kUrlCodes[c].c, kUrlLengths[c]);
        out += kUrlLengths[c];
    }
    return out;
}

std::string UrlEncode(const std::string& value)
{
    std::string ret;
    ResizeForOverwrite(ret, UrlEncodedSize(value.data(), value.size()));
    UrlEncodeTo(value.data(), value.size(), ret.data());
    return ret;
}

void UrlEncodeAppend(std::string& out, const std::string& value)
{
    const size_t start = out.size();
    ResizeForOverwrite(out, start + UrlEncodedSize(value.data(), value.size()));
    UrlEncodeTo(value.data(), value.size(), out.data() + start);
}

void ResizeForOverwrite(std::string& s, size_t n)
{
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(n, [](char*, size_t size) { return size; });
#else
    s.resize(n);
#endif
}
