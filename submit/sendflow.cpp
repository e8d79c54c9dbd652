// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/sendflow.h"

#include "submit/formrequest.h"
#include "submit/reportmessage.h"

BugRequest BuildBugRequest(const ReportAccount& account, const std::string& shortDescription,
                           const std::string& comment, std::vector<uint8_t> jpeg)
{
    std::string email = BuildReportMessage(account.email, shortDescription, comment, jpeg.data(),
                                           static_cast<uint32_t>(jpeg.size()));
    jpeg = {};

    BugRequest request;
    request.port = account.port;
    std::string strUrlPart;
    SplitServerUrl(account.url, request.host, strUrlPart);
    const std::string content = BuildFormBody(account.username, account.password, account.email,
                                              shortDescription, account.project, email);
    email = {};
    request.text = BuildRequestText(strUrlPart, request.host, content);
    return request;
}
