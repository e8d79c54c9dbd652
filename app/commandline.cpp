// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/commandline.h"

#include "ui/version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// Options QGuiApplication and QApplication take for themselves (-platform
// xcb, -session ID on a restore, ...). The command line is read before they
// exist, so these are accepted here and left for them.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"session", true},
    {"display", true},
    {"name", true},
    {"title", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
};

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's own options are single-dash words; ours have a short and a long form.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Captures the foreground window or the primary screen, lets you mark the picture\n"
        "with red freehand strokes, and files it as a new bug on a Quorvant server."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& o : kQtOptions) {
        QCommandLineOption qt(QString::fromLatin1(o.name));
        if (o.takesValue)
            qt.setValueName(QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    CommandLine result;
    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    if (!error.isEmpty()) {
        result.action = CommandLine::Action::Exit;
        result.err = QStringLiteral("%1: %2\n\n%3")
                         .arg(QLatin1String(build::kExecutableName), error, parser.helpText());
        result.exitStatus = kUsageExitStatus;
    } else if (parser.isSet(help)) {
        result.action = CommandLine::Action::Exit;
        result.out = parser.helpText();
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::Exit;
        result.out = QStringLiteral("%1 %2\n").arg(QLatin1String(build::kExecutableName),
                                                   QLatin1String(build::kVersion));
    }
    return result;
}
