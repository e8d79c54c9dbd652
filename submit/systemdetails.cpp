// SPDX-FileCopyrightText: 2027 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/systemdetails.h"

#include "ui/version.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSysInfo>
#include <clocale>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Text from another program kept to one line that reads as it stands: control characters,
// line and paragraph separators and direction overrides become escapes.
std::string OneLine(const std::string& text, qsizetype limit = 200)
{
    QString shown;
    const QString in = QString::fromUtf8(text).left(limit);
    for (const char32_t c : in.toUcs4()) {
        const bool hidden = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
                            (c >= 0x200e && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
                            (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
        if (hidden)
            shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown.toStdString();
}

// A dot ends a name: the host's before its domain, and any at a sentence's or a file name's end.
bool IsWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Every whole-word occurrence of name in text, replaced.
std::string Masked(std::string text, const std::string& name, const std::string& mask)
{
    if (name.empty())
        return text;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        const size_t end = at + name.size();
        if ((at == 0 || !IsWordCharacter(text[at - 1])) &&
            (end == text.size() || !IsWordCharacter(text[end]))) {
            text.replace(at, name.size(), mask);
            at += mask.size();
        } else {
            at = end;
        }
    }
    return text;
}

// A path or title with the home folder as ~ and the user's and machine's names masked.
std::string Private(std::string text, const SystemFacts& facts)
{
    const std::string& home = facts.home;
    if (home.size() > 1) {
        for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) {
            const size_t end = at + home.size();
            // Only a path that begins with the home folder: /srv/home/al is no home of /home/al.
            const bool starts = at == 0 || (text[at - 1] != '/' && text[at - 1] != '.' &&
                                            !IsWordCharacter(text[at - 1]));
            if (starts && (end == text.size() || text[end] == '/')) {
                text.replace(at, home.size(), "~");
                at += 1;
            } else {
                at = end;
            }
        }
    }
    return Masked(Masked(std::move(text), facts.user, "[user]"), facts.host, "[host]");
}

// PRETTY_NAME of an os-release text, its quotes and escapes read as a shell reads them.
std::string PrettyName(const std::string& osRelease)
{
    size_t at = 0;
    while (at < osRelease.size()) {
        size_t end = osRelease.find('\n', at);
        if (end == std::string::npos)
            end = osRelease.size();
        const std::string line = osRelease.substr(at, end - at);
        at = end + 1;
        static const std::string key = "PRETTY_NAME=";
        if (line.rfind(key, 0) != 0)
            continue;
        const std::string value = line.substr(key.size());
        if (value.empty() || (value[0] != '"' && value[0] != '\''))
            return value;
        std::string unquoted;
        for (size_t i = 1; i < value.size() && value[i] != value[0]; ++i) {
            if (value[0] == '"' && value[i] == '\\' && i + 1 < value.size())
                ++i;
            unquoted += value[i];
        }
        return unquoted;
    }
    return {};
}

std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += separator;
        joined += part;
    }
    return joined;
}

std::string ScaleText(double scale)
{
    return QString::number(scale, 'g', 3).toStdString();
}

// What a program prints on standard output within two seconds; nullopt when it fails.
std::optional<std::string> Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

// The package dpkg lists path under: "PACKAGE[, PACKAGE...]: PATH" lines; diversions aside.
std::string ListedOwner(const std::string& path)
{
    // An absolute pattern matches the path itself, but for its wildcards.
    QString pattern;
    for (const QChar c : QString::fromStdString(path)) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') ||
            c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    const std::optional<std::string> listed =
        Output(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), pattern});
    if (!listed)
        return {};
    const std::string suffix = ": " + path;
    size_t at = 0;
    while (at < listed->size()) {
        size_t end = listed->find('\n', at);
        if (end == std::string::npos)
            end = listed->size();
        const std::string line = listed->substr(at, end - at);
        at = end + 1;
        if (line.rfind("diversion ", 0) == 0 || line.size() <= suffix.size() ||
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string owners = line.substr(0, line.size() - suffix.size());
        return owners.substr(0, owners.find(", "));
    }
    return {};
}

} // namespace

std::string SystemDetailLines(const SystemFacts& facts)
{
    std::vector<std::string> lines;
    if (!facts.version.empty())
        lines.push_back("orvicap " + OneLine(facts.version));
    const std::string system = OneLine(PrettyName(facts.osRelease));
    const std::string kernel = facts.kernel.empty() ? "" : "Linux " + OneLine(facts.kernel);
    if (!system.empty() || !kernel.empty())
        lines.push_back("System: " + Joined({system, kernel}, ", "));
    if (!facts.desktop.empty() || !facts.session.empty() || !facts.shell.empty())
        lines.push_back(
            "Desktop: " +
            Joined({OneLine(facts.desktop), OneLine(facts.session), OneLine(facts.shell)}, ", "));
    for (const SystemFacts::Screen& screen : facts.screens)
        lines.push_back("Screen: " + std::to_string(screen.pixels.width()) + "x" +
                        std::to_string(screen.pixels.height()) + " pixels, scale " +
                        ScaleText(screen.scale) + (screen.primary ? ", primary" : ""));
    if (facts.window) {
        const SystemFacts::Window& window = *facts.window;
        const std::string title =
            window.title.empty() ? "" : "\"" + OneLine(Private(window.title, facts)) + "\"";
        const std::string appId =
            window.appId.empty() ? "" : "app id " + OneLine(Private(window.appId, facts));
        if (!title.empty() || !appId.empty())
            lines.push_back("Window: " + Joined({title, appId}, ", "));
        if (!window.executable.empty()) {
            std::string program = "Program: " + OneLine(Private(window.executable, facts));
            if (!window.package.empty())
                program +=
                    ", package " + OneLine(window.package) +
                    (window.packageVersion.empty() ? "" : " " + OneLine(window.packageVersion));
            lines.push_back(program);
        }
    }
    if (!facts.locale.empty())
        lines.push_back("Locale: " + OneLine(facts.locale));

    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string CommentWithDetails(const std::string& comment, const std::string& lines)
{
    if (lines.empty())
        return comment;
    if (comment.empty())
        return lines;
    const bool ended = comment.size() >= 2 && comment.compare(comment.size() - 2, 2, "\r\n") == 0;
    return comment + (ended ? "\r\n" : "\r\n\r\n") + lines;
}

OwningPackage PackageOwning(const std::string& path)
{
    std::string owner = ListedOwner(path);
    // With /usr merged, dpkg may list /bin/sh where the process runs /usr/bin/sh.
    if (owner.empty()) {
        for (const char* merged : {"/usr/bin/", "/usr/sbin/", "/usr/lib/"}) {
            if (path.rfind(merged, 0) == 0) {
                owner = ListedOwner(path.substr(4));
                break;
            }
        }
    }
    if (owner.empty())
        return {};
    const std::optional<std::string> version =
        Output(QStringLiteral("dpkg-query"),
               {QStringLiteral("--show"), QStringLiteral("--showformat=${Version}"),
                QString::fromStdString(owner)});
    return {owner, version ? *version : std::string()};
}

SystemFacts GatherSystemFacts(const std::optional<WindowFacts>& window)
{
    SystemFacts facts;
    facts.version = build::kVersion;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            facts.osRelease = file.read(64 * 1024).toStdString();
            break;
        }
    }
    if (utsname names{}; uname(&names) == 0)
        facts.kernel = names.release;
    facts.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString();

    // The screens of a real display only: an offscreen one is nobody's.
    const QString platform = QGuiApplication::platformName();
    const bool display = platform == QLatin1String("xcb") || platform.startsWith("wayland");
    if (display) {
        facts.session = platform == QLatin1String("xcb") ? "X11" : "Wayland";
        facts.shell = WindowSystem().ShellName();
        for (QScreen* screen : QGuiApplication::screens()) {
            const double scale = screen->devicePixelRatio();
            facts.screens.push_back({(QSizeF(screen->size()) * scale).toSize(), scale,
                                     screen == QGuiApplication::primaryScreen()});
        }
    }

    if (window) {
        SystemFacts::Window shown{window->title, window->appId, {}, {}, {}};
        if (window->pid > 0) {
            const QString exe =
                QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(window->pid));
            if (!exe.isEmpty()) {
                shown.executable = exe.toStdString();
                const OwningPackage package = PackageOwning(shown.executable);
                shown.package = package.name;
                shown.packageVersion = package.version;
            }
        }
        facts.window = shown;
    }

    if (const char* ctype = std::setlocale(LC_CTYPE, nullptr))
        facts.locale = ctype;
    if (const char* messages = std::setlocale(LC_MESSAGES, nullptr);
        messages && facts.locale != messages)
        facts.locale += std::string(facts.locale.empty() ? "" : ", messages ") + messages;

    facts.home = QDir::homePath().toStdString();
    if (const passwd* account = getpwuid(getuid()))
        facts.user = account->pw_name;
    facts.host = QSysInfo::machineHostName().toStdString();
    return facts;
}
