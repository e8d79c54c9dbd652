#include "app/captureapp.h"

#include "app/orvicapdlg.h"
#include "ui/resources.h"

#include <QApplication>

namespace {
CCaptureApp theApp;
}

CCaptureApp* AfxGetApp()
{
    return &theApp;
}

bool CCaptureApp::InitInstance()
{
    // The profile lives under this organisation and the executable's base
    // name, which Qt takes as the application name: a renamed executable
    // keeps Settings of its own.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(res::Version().fileVersion));

    CCaptureDlg dlg;
    dlg.exec();
    return false;
}
