// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// The MIME multipart/mixed report: From, To and Subject headers, a text/plain part
// with the comment and an image/jpeg part with the capture file in base64.
std::string BuildReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const uint8_t* jpeg, uint32_t count);
