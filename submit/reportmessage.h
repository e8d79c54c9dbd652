// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The MIME multipart/mixed report: From, To and Subject headers, a text/plain part
// with the comment and an image/jpeg part with the capture file in base64. The texts
// are inserted as they are, never searched for the template's slots; the header values
// on one line, the comment in the charset it declares (mimetext.h). A text that holds
// the boundary gets this message a longer one.
std::string BuildReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const uint8_t* jpeg, uint32_t count);

// The same message as its pieces in order, for writers that encode it on the way: the
// template's text and the values, with one piece of no data where the JPEG's base64 text
// stands. The pieces point into this object, which therefore stays where it is made.
class CReportMessageParts {
public:
    CReportMessageParts(const std::string& from, const std::string& subject,
                        const std::string& body);
    CReportMessageParts(const CReportMessageParts&) = delete;
    CReportMessageParts& operator=(const CReportMessageParts&) = delete;

    const std::vector<std::string_view>& Pieces() const { return m_pieces; }
    static bool IsJpeg(std::string_view piece) { return piece.data() == nullptr; }

private:
    std::string m_from;
    std::string m_subject;
    std::string m_body;
    std::string m_boundary;
    std::vector<std::string_view> m_pieces;
};
