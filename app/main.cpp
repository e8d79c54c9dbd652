#include "app/captureapp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    AfxGetApp()->InitInstance();
    return 0;
}
