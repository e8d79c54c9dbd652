// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/commandsend.h"

#include "app/captureapp.h"
#include "capture/annotation.h"
#include "capture/capturefile.h"
#include "capture/screencapture.h"
#include "settings/secretstore.h"
#include "settings/settings.h"
#include "submit/senddlg.h"
#include "submit/sendflow.h"
#include "submit/sendlog.h"
#include "submit/timeoutsocket.h"
#include "ui/localtext.h"
#include "ui/version.h"

#include <QFile>
#include <QImageReader>

namespace {

int Refuse(std::FILE* err, int status, const std::string& why)
{
    std::fprintf(err, "%s: %s\n", build::kExecutableName, why.c_str());
    return status;
}

std::string Local(const QString& s)
{
    return ToLocal8(s);
}

// The picture to send: the image file as it is, or a capture as the buttons take it.
QImage Picture(const CommandLine& cmd, std::string& why)
{
    if (cmd.source != CommandLine::Source::Image) {
        const bool window = cmd.source == CommandLine::Source::Window;
        return GrabCaptureSource(window, &why);
    }
    QImageReader reader(cmd.imageFile);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") {
        why = Local(cmd.imageFile) + " is not a PNG or JPEG picture" +
              (reader.canRead() ? "." : ": " + Local(reader.errorString()) + ".");
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        why = "Could not read " + Local(cmd.imageFile) + ": " + Local(reader.errorString()) + ".";
        return {};
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

int RunCommandLineSend(const CommandLine& cmd, std::FILE* out, std::FILE* err)
{
    // The texts as the Send Bug dialog takes them.
    if (const auto n = CSendDlg::CharacterCount(cmd.summary); n > CSendDlg::kMaxShortDescription)
        return Refuse(err, kUsageExitStatus,
                      "the summary has " + std::to_string(n) + " characters; at most " +
                          std::to_string(CSendDlg::kMaxShortDescription) + " are taken.");
    const std::string shortDescription = Local(cmd.summary);
    QString commentText = cmd.comment;
    if (!cmd.commentFile.isEmpty()) {
        QFile file(cmd.commentFile);
        if (!file.open(QIODevice::ReadOnly))
            return Refuse(err, kUsageExitStatus,
                          "Could not read " + Local(cmd.commentFile) + ": " +
                              Local(file.errorString()) + ".");
        commentText = QString::fromLocal8Bit(file.readAll());
    }
    commentText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const std::string comment = ToCrLf(commentText);

    // The saved Settings and password; the environment may give the password, never the
    // command line, where other users of the machine could read it.
    CCaptureApp& app = *AfxGetApp();
    std::string password = qEnvironmentVariable("ORVICAP_PASSWORD").toLocal8Bit().toStdString();
    // Reading the saved password may wait for the keyring's prompt to unlock it.
    SetSecretStoreWaitNotice([err](bool waiting) {
        if (waiting)
            Refuse(err, 0,
                   "waiting for the desktop's keyring; if it asks for a password, answer "
                   "it there.");
    });
    if (!HaveSettings(app, password)) {
        std::string why = "the Settings are incomplete: run orvicap and press Configure...";
        if (app.HasServerSettings())
            why = app.m_strPasswordProblem.empty()
                      ? "no password is saved: save one in Configure... or set ORVICAP_PASSWORD."
                      : app.m_strPasswordProblem;
        return Refuse(err, kSettingsExitStatus, why);
    }

    // What cannot go into a request is refused before anything is captured or written.
    if (const std::string problem = CheckSettings(app.m_strUrl, app.m_strEmail); !problem.empty())
        return Refuse(err, kSettingsExitStatus, problem);

    std::string why;
    const QImage picture = Picture(cmd, why);
    if (picture.isNull())
        return Refuse(err, kNoPictureExitStatus, why);

    // Written as the main dialog writes its canvas, here one without marks.
    CAnnotation canvas;
    canvas.SetImage(&picture, picture.size());
    CWrittenCaptureFile written;
    if (!WriteCaptureFile(canvas, &why, &written))
        return Refuse(err, kCannotSendExitStatus, why + " The report was not sent.");
    std::vector<uint8_t> jpeg;
    if (!ReadBackCaptureFile(written, jpeg, &why))
        return Refuse(err, kCannotSendExitStatus, why);
    written.Close();

    const ReportAccount account{app.m_strUrl,   app.m_strPort,     app.m_strProject,
                                app.m_strEmail, app.m_strUsername, password};
    const BugRequest request = BuildBugRequest(account, shortDescription, comment, std::move(jpeg));
    const ExchangeOutcome outcome = RunExchange(request.host, request.port, request.text);
    if (outcome.result != ExchangeOutcome::Replied)
        return Refuse(err, kNoReplyExitStatus,
                      ExchangeMessage(request.host, request.port, outcome));
    std::fwrite(outcome.reply.data(), 1, outcome.reply.size(), out);
    std::fflush(out);
    return 0;
}
