// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The steps of the send flow that need no window: from the Settings, the two texts and the
// capture file's bytes to the request that goes to the server.

#include <cstdint>
#include <string>
#include <vector>

// What a report takes from the Settings, the current password included.
struct ReportAccount {
    std::string url;
    std::string port;
    std::string project;
    std::string email;
    std::string username;
    std::string password;
};

// The request and where it goes: the Url's host part and the Port setting's text.
struct BugRequest {
    std::string host;
    std::string port;
    std::string text;
    bool tls = false; // the Url begins with https://
};

// The Url split and the request text, as the server takes them: the report message
// (reportmessage.h) as the form body's message value (formrequest.h) in the request. The file's
// bytes are released when the request is made.
BugRequest BuildBugRequest(const ReportAccount& account, const std::string& shortDescription,
                           const std::string& comment, std::vector<uint8_t> jpeg);
