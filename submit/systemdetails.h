// SPDX-FileCopyrightText: 2027 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The lines a report may carry about the system it was made on, so that the first question a
// developer asks is answered: the program's version, the system, the desktop, the screens, the
// program in the picture and the locale. Each line is left out where its facts cannot be had.
// Nothing names the user or the machine: the home folder is shown as ~, and the login and host
// names are masked wherever a window's title or path holds them.

#include "platform/windowsystem.h"

#include <QSize>
#include <optional>
#include <string>
#include <vector>

struct SystemFacts {
    std::string version;   // orvicap's
    std::string osRelease; // the text of os-release
    std::string kernel;    // uname's release
    std::string desktop;   // XDG_CURRENT_DESKTOP
    std::string session;   // "X11" or "Wayland"
    std::string shell;     // the compositor or window manager, with its version where it says
    struct Screen {
        QSize pixels; // device pixels
        double scale = 1;
        bool primary = false;
    };
    std::vector<Screen> screens;
    // A window capture's window: what the desktop says of it, and of its process the
    // executable and the Debian package that holds it.
    struct Window {
        std::string title;
        std::string appId;
        std::string executable;
        std::string package;
        std::string packageVersion;
    };
    std::optional<Window> window;
    std::string locale;
    // What is masked in the window's title and path.
    std::string home;
    std::string user;
    std::string host;
};

// The lines, each ended by CR LF as the comment's lines are; empty when there is nothing to say.
std::string SystemDetailLines(const SystemFacts& facts);

// The comment that goes with the lines: after one empty line, when there are any.
std::string CommentWithDetails(const std::string& comment, const std::string& lines);

// This machine's facts now, with what the desktop said of the window a capture took (nullopt
// for a capture of a screen or an area, or a picture from elsewhere). Runs dpkg-query for the
// window's executable.
SystemFacts GatherSystemFacts(const std::optional<WindowFacts>& window);

// The package that owns path and its installed version, as dpkg-query gives them; empty where
// no package does, or where dpkg-query cannot be run.
struct OwningPackage {
    std::string name;
    std::string version;
};
OwningPackage PackageOwning(const std::string& path);
