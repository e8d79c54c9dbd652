// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/wayland/kwinscript.h"

#include "platform/screengrab.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTimer>

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
constexpr int kAnswerLimitMs = 2000;

// Where the script's answer arrives; only KWin itself may give it.
class CKWinAnswer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvicap.KWinActiveWindow")

public:
    CKWinAnswer(QString kwinOwner, const QRect& desktop)
        : m_kwinOwner(std::move(kwinOwner)), m_desktop(desktop)
    {
    }

    bool m_answered = false;
    FocusedWindow m_window;

signals:
    void answered();

public slots:
    Q_SCRIPTABLE void Frame(const QString& geometry)
    {
        if (!FromKWin())
            return;
        const QJsonArray r = QJsonDocument::fromJson(geometry.toUtf8()).array();
        if (r.size() >= 4) {
            const auto at = [&r](int i) { return ReportedPixels(r[i].toDouble()); };
            // A window wholly off the desktop is no window to capture, as with no window at all.
            const QRect frame = BoundedRect(at(0), at(1), at(2), at(3), m_desktop);
            m_window = {
                frame.isEmpty() ? FocusedWindow::NoWindow : FocusedWindow::Window, frame, {}};
            if (r.size() >= 7)
                m_window.facts = {r[4].toString().toStdString(), r[5].toInteger(),
                                  r[6].toString().toStdString()};
        }
        Done();
    }

    Q_SCRIPTABLE void NoWindow()
    {
        if (!FromKWin())
            return;
        m_window = {FocusedWindow::NoWindow, {}, {}};
        Done();
    }

private:
    bool FromKWin() const { return calledFromDBus() && message().service() == m_kwinOwner; }
    void Done()
    {
        m_answered = true;
        emit answered();
    }

    QString m_kwinOwner;
    QRect m_desktop;
};

QDBusMessage CallKWin(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerLimitMs);
}

} // namespace

FocusedWindow AskKWinActiveWindow(const QRect& desktop)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {};
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kKWin);
    if (!owner.isValid() || owner.value().isEmpty())
        return {};

    const QString token =
        QStringLiteral("orvicap%1")
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString path = QStringLiteral("/org/orvicap/kwin/") + token;
    CKWinAnswer answer(owner.value(), desktop);
    if (!bus.registerObject(path, &answer, QDBusConnection::ExportScriptableSlots))
        return {};

    FocusedWindow result;
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/orvicap-kwin-XXXXXX.js"));
    if (script.open()) {
        const QString call = QStringLiteral("callDBus(\"%1\", \"%2\", "
                                            "\"org.orvicap.KWinActiveWindow\", ")
                                 .arg(bus.baseService(), path);
        script.write((QStringLiteral("var c = workspace.activeClient;\n"
                                     "if (c) {\n"
                                     "    var g = c.frameGeometry;\n"
                                     "    ") +
                      call +
                      QStringLiteral("\"Frame\", JSON.stringify([g.x, g.y, g.width, g.height, "
                                     "String(c.caption), Number(c.pid), "
                                     "String(c.desktopFileName || c.resourceClass)]));\n"
                                     "} else {\n"
                                     "    ") +
                      call + QStringLiteral("\"NoWindow\");\n}\n"))
                         .toUtf8());
        script.flush();

        const QDBusMessage loaded =
            CallKWin(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                     QStringLiteral("loadScript"), {script.fileName(), token});
        if (loaded.type() == QDBusMessage::ReplyMessage && !loaded.arguments().isEmpty()) {
            const QString id = QString::number(loaded.arguments().first().toInt());
            // Plasma 5 puts the script's object at /<id>, Plasma 6 at /Scripting/Script<id>.
            const QString iface = QStringLiteral("org.kde.kwin.Script");
            if (CallKWin(QLatin1Char('/') + id, iface, QStringLiteral("run")).type() ==
                QDBusMessage::ErrorMessage)
                CallKWin(QStringLiteral("/Scripting/Script") + id, iface, QStringLiteral("run"));

            QEventLoop loop;
            QTimer::singleShot(kAnswerLimitMs, &loop, &QEventLoop::quit);
            QObject::connect(&answer, &CKWinAnswer::answered, &loop, &QEventLoop::quit);
            if (!answer.m_answered)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            CallKWin(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                     QStringLiteral("unloadScript"), {token});
            if (answer.m_answered)
                result = answer.m_window;
        }
    }
    bus.unregisterObject(path);
    return result;
}

#include "kwinscript.moc"
