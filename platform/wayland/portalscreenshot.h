// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <ctime>
#include <string>

// One request to the desktop portal's Screenshot interface on the session bus. The picture
// covers every output of the desktop (or, interactive, what the user chose); a null image and
// a message for the user in error otherwise.
struct PortalPicture {
    enum Outcome {
        Taken,
        Cancelled, // response 1: the user's choice, not a failure to work around
        Refused,   // response 2: the desktop would not, or could not, take it
        Failed     // no bus, no portal, no answer, no readable file
    };
    Outcome outcome = Failed;
    QImage image;
    std::string error;
};

// How long a non-interactive request may go unanswered: GNOME asks the user for permission the
// first time, and a question nobody answers never gets a response.
inline constexpr std::chrono::milliseconds kPortalAnswerLimit{30000};

// Asks for a screenshot and waits for the answer in a local loop that repaints the windows and
// takes no input. A request waits at most limit; an interactive one (the desktop asks the user
// what to capture) as long as the user takes, limit bounding only the portal's reply to the call.
// Either ends at once when the portal's connection leaves the bus, and an interactive one when
// the portal drops its request (its Request object goes).
// A picture larger than largest (the desktop at its highest scale) is refused unread; only a
// regular file is read. The file the portal wrote is removed once loaded, when it was written for
// this request.
PortalPicture RequestPortalScreenshot(bool interactive, const QSize& largest,
                                      std::chrono::milliseconds limit = kPortalAnswerLimit);

// Whether the file at path was written for a request made at callTime: a regular file of ours
// whose birth time, or modification time where the file system keeps no birth time, is not
// earlier than callTime. Links are not followed.
bool WrittenSince(const QString& path, const timespec& callTime);

// The clock the kernel stamps files with: a time taken from it is never later than the stamp
// of a file written afterwards.
timespec FileClockNow();
