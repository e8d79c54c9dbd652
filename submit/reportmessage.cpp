// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/reportmessage.h"

#include "submit/encoders.h"
#include "submit/mimetext.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The message with a slot for each value; every slot is filled in one pass over this text, so
// no value is ever searched for slots itself.
constexpr std::string_view kTemplate =
    "From: $.$FROM$.$\r\n"
    "To: Quorvant\r\n"
    "Subject: $.$SUBJECT$.$\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"$.$BOUNDARY$.$\"\r\n\r\n"
    "This is a multi-part message in MIME format.\r\n\r\n"
    "--$.$BOUNDARY$.$\r\n"
    "Content-Type: text/plain;\r\n\tcharset=\"$.$CHARSET$.$\"\r\n"
    "Content-Transfer-Encoding: $.$ENCODING$.$\r\n\r\n"
    "$.$BODY$.$\r\n"
    "--$.$BOUNDARY$.$\r\n"
    "Content-Type: image/jpeg;\r\n\tname=\"screen_capture.jpeg\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n\tfilename=\"screen_capture.jpeg\"\r\n\r\n"
    "$.$JPEG$.$\r\n\r\n"
    "--$.$BOUNDARY$.$--\r\n";

constexpr std::string_view kMark = "$.$";
constexpr std::string_view kJpeg = "JPEG";
constexpr std::string_view kBoundary = "----=...my_boundary..........";

struct Slot {
    std::string_view name;
    std::string_view value;
};

// The boundary, or when a text holds it, the first longer one that no text holds: the
// base64 text never does, having no "-".
std::string ChooseBoundary(std::initializer_list<std::string_view> texts)
{
    const auto inAny = [&texts](std::string_view boundary) {
        for (std::string_view text : texts)
            if (text.find(boundary) != std::string_view::npos)
                return true;
        return false;
    };
    std::string boundary(kBoundary);
    // A text of n bytes holds fewer than n of the candidates, so this ends.
    for (unsigned n = 1; inAny(boundary); ++n)
        boundary = std::string(kBoundary) + std::to_string(n);
    return boundary;
}

} // namespace

CReportMessageParts::CReportMessageParts(const std::string& from, const std::string& subject,
                                         const std::string& body)
    : m_from(MimeHeaderValue(from)), m_subject(MimeHeaderValue(subject))
{
    CharsetText text = InMimeCharset(body);
    m_body = std::move(text.bytes);
    m_boundary = ChooseBoundary({m_from, m_subject, m_body});
    const Slot slots[] = {
        {"FROM", m_from},
        {"SUBJECT", m_subject},
        {"BOUNDARY", m_boundary},
        {"CHARSET", text.charset},
        {"ENCODING", IsAscii(m_body) ? "7bit" : "8bit"},
        {"BODY", m_body},
    };

    // The template cut into literal pieces and values.
    for (size_t done = 0; done < kTemplate.size();) {
        const size_t at = kTemplate.find(kMark, done);
        if (at == std::string_view::npos) {
            m_pieces.push_back(kTemplate.substr(done));
            break;
        }
        const size_t nameStart = at + kMark.size();
        const size_t nameEnd = kTemplate.find(kMark, nameStart);
        const std::string_view name = kTemplate.substr(nameStart, nameEnd - nameStart);
        m_pieces.push_back(kTemplate.substr(done, at - done));
        if (name == kJpeg) {
            m_pieces.push_back({});
        } else {
            for (const Slot& slot : slots)
                if (slot.name == name)
                    m_pieces.push_back(slot.value);
        }
        done = nameEnd + kMark.size();
    }
}

std::string BuildReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const uint8_t* jpeg, uint32_t count)
{
    const CReportMessageParts parts(from, subject, body);
    // The JPEG's base64 text, by far the largest piece, is encoded once straight into the
    // final buffer.
    size_t total = 0;
    for (std::string_view piece : parts.Pieces())
        total += CReportMessageParts::IsJpeg(piece) ? Base64EncodedSize(count) : piece.size();

    std::string ret;
    ResizeForOverwrite(ret, total);
    char* out = ret.data();
    for (std::string_view piece : parts.Pieces()) {
        if (CReportMessageParts::IsJpeg(piece)) {
            out = Base64EncodeTo(jpeg, count, out);
        } else {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    }
    return ret;
}
