// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The user's texts as the report message carries them. The program holds text as the locale's
// 8-bit bytes, which Qt makes UTF-8 on every Unix; bytes that are no UTF-8 (a value another
// program wrote into the profile) are taken as ISO-8859-1, one character per byte, so they keep
// going out exactly as they are.

#include <string>
#include <string_view>

// A text in the charset its bytes are declared in.
struct CharsetText {
    std::string bytes;
    std::string_view charset; // "iso-8859-1" or "utf-8"
};

// ISO-8859-1 when every character fits it, else UTF-8. ASCII stays as it is.
CharsetText InMimeCharset(std::string_view text);

bool IsAscii(std::string_view text);

// A header field's value: on one line (every CR and LF a space, as a single-line edit shows
// them), and as RFC 2047 encoded words, folded, when it is not ASCII.
std::string MimeHeaderValue(std::string_view text);
