// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The Url setting read as the address of the server's insert page: [scheme://]host/path. One
// reading for the checks of the Settings and for the request, so that what is checked is what
// is sent. Pure functions.

#include <cstddef>
#include <string>
#include <string_view>

// The length of a leading "scheme://" (a letter, then letters, digits, "+", "-" or "."), 0 when
// the text has none: "host:8080/", an "http://" further in and a "://" in a password are none.
size_t UrlSchemeLength(std::string_view text);

// text with its ASCII letters in lower case, as schemes and host names compare.
std::string AsciiLower(std::string_view text);

struct ServerUrl {
    bool https = false; // it begins with "https://", in any case
    // The host part: what stands between a leading "http://" or "https://" (in any case) and the
    // first "/". Empty when there is no "/"; a Url of another scheme keeps it ("ftp:").
    std::string host;
    // The request target: from that "/" on, or the whole text when there is none.
    std::string path;
};
ServerUrl ReadServerUrl(const std::string& strUrl);

// Whether the Url names a server served over TLS: it begins with "https://", in any case.
bool UrlIsHttps(const std::string& strUrl);

// What keeps the Url from going into a request, in words that name the field; empty when it can
// go (and for an empty Url, which is not set at all). It must be one line, of the http or https
// scheme, and name a server by itself: no space, no user name or password before it ("@"), an
// IPv6 address in brackets.
std::string CheckUrlSetting(const std::string& strUrl);

// Whether the Url may send the password unencrypted over a network: plain HTTP to a host that
// is not a loopback address (127.0.0.0/8, ::1) or "localhost".
bool PasswordTravelsInClear(const std::string& strUrl);
