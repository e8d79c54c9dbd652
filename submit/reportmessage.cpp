// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/reportmessage.h"

#include "submit/encoders.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kTemplate =
    "From: $.$FROM$.$\r\n"
    "To: Quorvant\r\n"
    "Subject: $.$SUBJECT$.$\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"----=...my_boundary..........\"\r\n\r\n"
    "This is a multi-part message in MIME format.\r\n\r\n"
    "------=...my_boundary..........\r\n"
    "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: 7bit\r\n\r\n"
    "$.$BODY$.$\r\n"
    "------=...my_boundary..........\r\n"
    "Content-Type: image/jpeg;\r\n\tname=\"screen_capture.jpeg\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n\tfilename=\"screen_capture.jpeg\"\r\n\r\n"
    "$.$JPEG$.$\r\n\r\n"
    "------=...my_boundary..........--\r\n";

constexpr std::string_view kFrom = "$.$FROM$.$";
constexpr std::string_view kSubject = "$.$SUBJECT$.$";
constexpr std::string_view kBody = "$.$BODY$.$";
constexpr std::string_view kJpeg = "$.$JPEG$.$";

// Start of every match, scanning left to right and resuming after each match.
std::vector<size_t> FindAll(std::string_view text, std::string_view placeholder)
{
    std::vector<size_t> found;
    for (size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder, at + placeholder.size()))
        found.push_back(at);
    return found;
}

std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value)
{
    const std::vector<size_t> found = FindAll(text, placeholder);
    std::string ret;
    ret.reserve(text.size() + found.size() * value.size());
    size_t done = 0;
    for (size_t at : found) {
        ret.append(text, done, at - done);
        ret.append(value);
        done = at + placeholder.size();
    }
    ret.append(text, done);
    return ret;
}

} // namespace

std::string BuildReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const uint8_t* jpeg, uint32_t count)
{
    // The three texts go into the small template first; the base64 text, by far
    // the largest piece, is then encoded once straight into the final buffer.
    std::string text = ReplaceAll(kTemplate, kFrom, from);
    text = ReplaceAll(text, kSubject, subject);
    text = ReplaceAll(text, kBody, body);

    // A comment may hold the JPEG placeholder as well: each match gets the text.
    const std::vector<size_t> found = FindAll(text, kJpeg);
    const size_t encodedSize = Base64EncodedSize(count);
    std::string ret;
    ResizeForOverwrite(ret, text.size() - found.size() * kJpeg.size() + found.size() * encodedSize);
    char* out = ret.data();
    const char* encoded = nullptr;
    size_t done = 0;
    for (size_t at : found) {
        std::memcpy(out, text.data() + done, at - done);
        out += at - done;
        if (encoded == nullptr) {
            encoded = out;
            out = Base64EncodeTo(jpeg, count, out);
        } else {
            std::memcpy(out, encoded, encodedSize);
            out += encodedSize;
        }
        done = at + kJpeg.size();
    }
    std::memcpy(out, text.data() + done, text.size() - done);
    return ret;
}
