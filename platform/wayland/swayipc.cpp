// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/wayland/swayipc.h"

#include "platform/screengrab.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

// Asks an i3-IPC compositor for its window tree or version over a local socket and turns the JSON
// answer into a focused window or a version string. Each query opens its own connection, sends a
// header without payload, checks the reply's magic, type and length, and only then reads the
// payload. The tree is searched for the focused node, whose rectangle is extended by its title bar
// and cut to the desktop. Parsing needs no socket, and nothing is kept between calls.
constexpr char kMagic[] = "i3-ipc";
constexpr int kMagicSize = 6;
// 14 bytes: the magic, then payload length and message type, 4 bytes each.
constexpr int kHeaderSize = kMagicSize + 8;
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kGetVersion = 7;
// One budget for the whole exchange: the writes and both reads get only what the clock has left of
// it.
constexpr int kAnswerLimitMs = 2000;
constexpr qsizetype kLargestTree = 64 * 1024 * 1024;

// 64 bits wide, so the title bar is added before BoundedRect narrows the result to a QRect.
struct CTreeRect {
    qint64 x = 0, y = 0, width = 0, height = 0;
};

CTreeRect RectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    const auto field = [&r](const char* name) {
        return ReportedPixels(r.value(QLatin1String(name)).toDouble());
    };
    return {field("x"), field("y"), field("width"), field("height")};
}

// Depth first, a node before its children; the first match wins, and found stays untouched when
// there is none.
bool FindFocused(const QJsonObject& node, QJsonObject& found)
{
    if (node.value(QLatin1String("focused")).toBool()) {
        found = node;
        return true;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            if (FindFocused(child.toObject(), found))
                return true;
        }
    }
    return false;
}

// Reads exactly size bytes, waiting on the socket until the clock runs out.
bool ReadExactly(QLocalSocket& socket, qsizetype size, QByteArray& out, const QElapsedTimer& clock)
{
    out.clear();
    while (out.size() < size) {
        // Wait only when nothing is buffered: waitForReadyRead waits for new data, not for bytes
        // that already arrived.
        if (socket.bytesAvailable() == 0) {
            const qint64 left = kAnswerLimitMs - clock.elapsed();
            if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left)))
                return false;
        }
        // A read may bring less than asked, hence the loop; asking for no more than is missing
        // leaves the payload in the socket while the header is read.
        out += socket.read(size - out.size());
    }
    return true;
}

} // namespace

QString I3IpcSocketPath()
{
    QString path = qEnvironmentVariable("SWAYSOCK");
    if (path.isEmpty())
        path = qEnvironmentVariable("I3SOCK");
    return path;
}

FocusedWindow FocusedWindowInTree(const QByteArray& tree, const QRect& desktop)
{
    FocusedWindow result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(tree, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;

    // From here on the compositor has answered: early returns mean NoWindow, whereas an unreadable
    // tree above stays CannotAsk.
    result.kind = FocusedWindow::NoWindow;
    QJsonObject node;
    if (!FindFocused(document.object(), node))
        return result;
    // Only a window has a content rectangle; a focused workspace or output is no window.
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con"))
        return result;
    // Split containers have type con too; a node without a numeric pid whose window is null is
    // taken for one.
    if (!node.value(QLatin1String("pid")).isDouble() &&
        node.value(QLatin1String("window")).isNull())
        return result;

    // rect holds the borders; the title bar sits right above it, deco_rect high.
    CTreeRect rect = RectOf(node.value(QLatin1String("rect")));
    // With y 100, height 500 and a title bar of 20, the frame becomes y 80, height 520; the bottom
    // edge stays at 600.
    if (const qint64 title = RectOf(node.value(QLatin1String("deco_rect"))).height; title > 0) {
        rect.y -= title;
        rect.height += title;
    }
    const QRect frame = BoundedRect(rect.x, rect.y, rect.width, rect.height, desktop);
    if (frame.isEmpty())
        return result;
    result.kind = FocusedWindow::Window;
    result.frame = frame;
    result.facts.title = node.value(QLatin1String("name")).toString().toStdString();
    result.facts.pid = node.value(QLatin1String("pid")).toInteger();
    result.facts.appId = node.value(QLatin1String("app_id")).toString().toStdString();
    return result;
}

namespace {

// One request to the compositor at socketPath and its answer's payload, within two seconds;
// nullopt when there is none.
std::optional<QByteArray> AskCompositor(const QString& socketPath, uint32_t requestType)
{
    if (socketPath.isEmpty())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kAnswerLimitMs))
        return std::nullopt;

    // The explicit size keeps the string's terminating zero out of the message.
    QByteArray request(kMagic, kMagicSize);
    uint32_t fields[2] = {0, requestType}; // payload length, message type; native byte order
    request.append(reinterpret_cast<const char*>(fields), sizeof fields);
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        const qint64 left = kAnswerLimitMs - clock.elapsed();
        if (left <= 0 || !socket.waitForBytesWritten(static_cast<int>(left)))
            return std::nullopt;
    }

    QByteArray header;
    if (!ReadExactly(socket, kHeaderSize, header, clock) ||
        std::memcmp(header.constData(), kMagic, kMagicSize) != 0)
        return std::nullopt;
    uint32_t length = 0, type = 0;
    std::memcpy(&length, header.constData() + kMagicSize, 4);
    std::memcpy(&type, header.constData() + kMagicSize + 4, 4);
    // The length is checked before the payload is read, so a reply cannot make us buffer more than
    // 64 MiB.
    if (type != requestType || length > kLargestTree)
        return std::nullopt;
    QByteArray payload;
    if (!ReadExactly(socket, static_cast<qsizetype>(length), payload, clock))
        return std::nullopt;
    return payload;
}

} // namespace

FocusedWindow AskFocusedWindow(const QString& socketPath, const QRect& desktop)
{
    const std::optional<QByteArray> tree = AskCompositor(socketPath, kGetTree);
    return tree ? FocusedWindowInTree(*tree, desktop) : FocusedWindow{};
}

std::string AskCompositorVersion(const QString& socketPath)
{
    const std::optional<QByteArray> answer = AskCompositor(socketPath, kGetVersion);
    if (!answer)
        return {};
    // Malformed JSON yields an empty object, hence an empty string, the same as no answer.
    const QJsonObject version = QJsonDocument::fromJson(*answer).object();
    return version.value(QLatin1String("human_readable")).toString().toStdString();
}
