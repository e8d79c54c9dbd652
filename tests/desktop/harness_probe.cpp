// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// A small Qt Widgets program for the desktop harness's own tests: it shows
// the kinds of widgets the real dialogs have and reports on labels what it
// received, so a test can check that orvidesk's input arrived.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Records one drag: where the button went down, where it came up, and how
// many moves it saw in between, in the area's own coordinates.
class DragArea : public QWidget {
public:
    // The label is only borrowed: a release writes to it, so it must still exist then. In main the
    // dialog's layout takes both widgets in, and they live as long as the dialog.
    explicit DragArea(QLabel* report, QWidget* parent = nullptr) : QWidget(parent), m_report(report)
    {
        setFixedSize(400, 200);
        setAccessibleName("Drag Area");
        // The fill uses the palette's Window colour, set to white below, so paintEvent has only
        // the line to draw.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // A press starts the record afresh; the path begins with the press point, so the line is
        // drawn from there and not from the first move.
        m_start = e->position().toPoint();
        m_moves = 0;
        m_path = {m_start};
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Only moves with the left button held are counted and drawn.
        if (!(e->buttons() & Qt::LeftButton))
            return;
        ++m_moves;
        m_path << e->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The release point goes into the report but is neither counted nor added to the path:
        // down at 10,20, two moves, up at 50,60 gives "Drag: 10,20 -> 50,60 moves 2".
        const QPoint end = e->position().toPoint();
        m_report->setText(QString("Drag: %1,%2 -> %3,%4 moves %5")
                              .arg(m_start.x())
                              .arg(m_start.y())
                              .arg(end.x())
                              .arg(end.y())
                              .arg(m_moves));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::red, 3));
        p.drawPolyline(m_path);
    }

private:
    QLabel* m_report;
    QPoint m_start;
    int m_moves = 0;
    QPolygon m_path;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QDialog dlg;
    dlg.setWindowTitle("Harness Probe");
    auto* layout = new QVBoxLayout(&dlg);

    // No name is set here, so Qt gives the name of the executable.
    auto* appName = new QLabel("App: " + QCoreApplication::applicationName());
    layout->addWidget(appName);

    // Captured by reference below, which holds because clicks arrive while main is still inside
    // app.exec().
    int presses = 0;
    auto* pressed = new QLabel("Presses: 0");
    auto* press = new QPushButton("&Press Me");
    QObject::connect(press, &QPushButton::clicked,
                     [&] { pressed->setText(QString("Presses: %1").arg(++presses)); });
    layout->addWidget(press);
    layout->addWidget(pressed);

    auto* disabled = new QPushButton("Disabled");
    disabled->setEnabled(false);
    layout->addWidget(disabled);

    auto* check = new QCheckBox("Check Me");
    layout->addWidget(check);

    auto* entry = new QLineEdit;
    entry->setAccessibleName("Entry");
    auto* echo = new QLabel("Echo: ");
    QObject::connect(entry, &QLineEdit::textChanged,
                     [echo](const QString& text) { echo->setText("Echo: " + text); });
    layout->addWidget(entry);
    layout->addWidget(echo);

    auto* secret = new QLineEdit;
    secret->setAccessibleName("Secret");
    secret->setEchoMode(QLineEdit::Password);
    auto* secretLength = new QLabel("Secret length: 0");
    // Shows the length alone, so a test can tell that the input arrived without the text appearing
    // on the screen.
    QObject::connect(secret, &QLineEdit::textChanged, [secretLength](const QString& text) {
        secretLength->setText(QString("Secret length: %1").arg(text.size()));
    });
    layout->addWidget(secret);
    layout->addWidget(secretLength);

    auto* dragReport = new QLabel("Drag: none");
    layout->addWidget(new DragArea(dragReport));
    layout->addWidget(dragReport);

    auto* message = new QPushButton("&Message...");
    // exec() runs its own event loop, so this handler returns only once the box is closed; the
    // box, on the stack, lives exactly that long.
    QObject::connect(message, &QPushButton::clicked, [&dlg] {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                        "Probe message text.", QMessageBox::Ok, &dlg);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    layout->addWidget(message);

    auto* exit7 = new QPushButton("Exit 7");
    // Makes app.exec() return 7, which main passes on as the process's exit code, distinct from
    // the 0 of a closed dialog.
    QObject::connect(exit7, &QPushButton::clicked, [] { QCoreApplication::exit(7); });
    layout->addWidget(exit7);

    // Accepted or rejected, the dialog ends the program with 0.
    QObject::connect(&dlg, &QDialog::finished, [](int) { QCoreApplication::exit(0); });
    dlg.show();
    return app.exec();
}
