// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// The MIME multipart/mixed report: From, To and Subject headers, a text/plain part
// with the comment and an image/jpeg part with the capture file in base64. The texts
// are inserted as they are, never searched for the template's slots; the header values
// on one line, the comment in the charset it declares (mimetext.h). A text that holds
// the boundary gets this message a longer one.
std::string BuildReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const uint8_t* jpeg, uint32_t count);
