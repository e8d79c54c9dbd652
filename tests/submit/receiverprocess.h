// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "submit/formrequest.h"
#include "submit/reportmessage.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

// tools/receiver started on a free loopback port with its own report folder (on 127.0.0.1, or
// on ::1 with the options "--host", "::1").
class ReceiverProcess {
public:
    ReceiverProcess() = default;
    ReceiverProcess(const ReceiverProcess&) = delete;
    ReceiverProcess& operator=(const ReceiverProcess&) = delete;

    ~ReceiverProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Starts it with the given extra options; an empty text on success, else why not.
    QString Start(const QStringList& options = {})
    {
        if (!m_dir.isValid()) {
            return "no temporary folder";
        }
        m_process.setProgram(QStringLiteral(ORVICAP_SYSTEM_PYTHON));
        m_process.setArguments(
            QStringList{QStringLiteral(ORVICAP_RECEIVER), "--port", "0", "--dir", m_dir.path()} +
            options);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            return "receiver did not start: " + m_process.errorString();
        }
        static const QRegularExpression listening(
            "^listening on (?:127\\.0\\.0\\.1|\\[::1\\]):(\\d+)$");
        while (m_process.waitForReadyRead(10000) || m_process.canReadLine()) {
            while (m_process.canReadLine()) {
                const auto match =
                    listening.match(QString::fromLatin1(m_process.readLine().trimmed()));
                if (match.hasMatch()) {
                    m_port = match.captured(1).toUShort();
                    return {};
                }
            }
        }
        return "receiver gave no port: " + QString::fromLocal8Bit(m_process.readAllStandardError());
    }

    quint16 Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }
    QDir Reports() const { return QDir(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A complete report request for the receiver at url, built the way the send flow builds it.
inline std::string TestRequest(const std::string& url = "http://127.0.0.1/insert_bug.aspx")
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 75);

    std::string strHostPart, strUrlPart;
    SplitServerUrl(url, strHostPart, strUrlPart);
    const std::string email = BuildReportMessage(
        "tester@example.org", "Timeout socket test", "Comment line",
        reinterpret_cast<const uint8_t*>(jpeg.constData()), static_cast<uint32_t>(jpeg.size()));
    const std::string content = BuildFormBody("tester", "not-a-secret", "tester@example.org",
                                              "Timeout socket test", "1", email);
    return BuildRequestText(strUrlPart, strHostPart, content);
}
