// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/areaselector.h"

#include "capture/capturelog.h"
#include "platform/windowsystem.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <vector>

void CAreaSelection::Press(QPoint device)
{
    m_pressed = m_dragging = true;
    m_anchor = m_pointer = Clamped(device);
    m_offset = {};
}

void CAreaSelection::Move(QPoint device)
{
    if (m_dragging)
        m_pointer = device;
}

void CAreaSelection::Nudge(int dx, int dy)
{
    if (!m_dragging)
        return;
    // The rectangle moves whole: no further than the desktop's edges allow either corner.
    const QPoint a = m_anchor + m_offset;
    const QPoint b = Clamped(m_pointer + m_offset);
    const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    dx = std::clamp(dx, m_bounds.left() - left, m_bounds.right() + 1 - right);
    dy = std::clamp(dy, m_bounds.top() - top, m_bounds.bottom() + 1 - bottom);
    m_offset += QPoint(dx, dy);
}

QPoint CAreaSelection::Clamped(QPoint p) const
{
    // Edges between pixels: the far edge of the last pixel is one past it.
    return {std::clamp(p.x(), m_bounds.left(), m_bounds.right() + 1),
            std::clamp(p.y(), m_bounds.top(), m_bounds.bottom() + 1)};
}

QRect CAreaSelection::Rect() const
{
    if (!m_pressed)
        return {};
    const QPoint a = Clamped(m_anchor + m_offset);
    const QPoint b = Clamped(m_pointer + m_offset);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

QString CAreaSelection::SizeText(const QSize& size)
{
    return QStringLiteral("%1 \u00d7 %2").arg(size.width()).arg(size.height());
}

namespace {

class CAreaSelector;

// One monitor's part of the frozen desktop, drawn at that monitor's scale.
class CAreaWindow final : public QWidget {
public:
    CAreaWindow(CAreaSelector& owner, const QRect& device, QWidget* parent);

    // Where a point of this window lies on the desktop, in device pixels. Outside the window too:
    // a drag keeps sending its moves to the window it began in.
    QPoint ToDevice(QPointF local) const;
    QRectF ToLocal(const QRect& device) const;
    const QRect& Device() const { return m_device; }
    // Where the size of a rectangle is shown, beside its far corner and within the window; empty
    // on the other monitors.
    QRectF LabelRect(const QRect& selected) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool OnWindowMouse(const QMouseEvent& event);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    double ScaleX() const { return width() > 0 ? double(m_device.width()) / width() : 1.0; }
    double ScaleY() const { return height() > 0 ? double(m_device.height()) / height() : 1.0; }

    CAreaSelector& m_owner;
    QRect m_device;
};

class CAreaSelector {
public:
    explicit CAreaSelector(const DesktopPicture& desktop)
        : m_picture(desktop.image), m_selection(desktop.image.rect())
    {
        m_dimmed = m_picture.copy();
        QPainter dim(&m_dimmed);
        dim.fillRect(m_dimmed.rect(), QColor(0, 0, 0, 120));
        for (const DesktopPicture::Monitor& monitor : desktop.monitors)
            if (monitor.screen && !(monitor.device & m_picture.rect()).isEmpty())
                m_monitors.push_back(monitor);
    }

    ~CAreaSelector()
    {
        // The others are the first one's children.
        delete m_first;
    }

    std::optional<QRect> Run();

    const QImage& Picture() const { return m_picture; }
    const QImage& Dimmed() const { return m_dimmed; }
    const CAreaSelection& Selection() const { return m_selection; }
    // The monitor that shows a rectangle's size: the one with its far corner, or the nearest
    // one when that corner lies where no monitor is.
    const CAreaWindow* LabelWindow(const QRect& selected) const;

    void Press(QPoint device)
    {
        const QRect before = m_selection.Rect();
        m_selection.Press(device);
        Changed(before);
    }
    void Move(QPoint device)
    {
        if (!m_selection.IsDragging())
            return;
        const QRect before = m_selection.Rect();
        m_selection.Move(device);
        Changed(before);
    }
    void Release(QPoint device)
    {
        if (!m_selection.IsDragging())
            return;
        Move(device);
        m_selection.Release();
        // A click without a drag chooses nothing: the user may drag again.
        if (!m_selection.Rect().isEmpty())
            Finish(m_selection.Rect());
    }
    void Nudge(int dx, int dy)
    {
        const QRect before = m_selection.Rect();
        m_selection.Nudge(dx, dy);
        Changed(before);
    }
    void Take()
    {
        if (m_selection.IsDragging() && !m_selection.Rect().isEmpty())
            Finish(m_selection.Rect());
    }
    void Finish(std::optional<QRect> result)
    {
        m_result = result;
        m_loop.quit();
    }

private:
    // Repaints what the rectangle, its border and its size label covered and cover now.
    void Changed(const QRect& before)
    {
        const QRect now = m_selection.Rect();
        for (CAreaWindow* window : m_windows) {
            QRectF dirty;
            for (const QRect& r : {before, now}) {
                if (r.isNull())
                    continue;
                dirty |= window->ToLocal(r).adjusted(-3, -3, 3, 3);
                dirty |= window->LabelRect(r).adjusted(-2, -2, 2, 2);
            }
            window->update(dirty.toAlignedRect());
        }
    }

    QImage m_picture;
    QImage m_dimmed;
    CAreaSelection m_selection;
    std::vector<DesktopPicture::Monitor> m_monitors;
    std::vector<CAreaWindow*> m_windows;
    CAreaWindow* m_first = nullptr;
    QEventLoop m_loop;
    std::optional<QRect> m_result;
};

CAreaWindow::CAreaWindow(CAreaSelector& owner, const QRect& device, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_device(device)
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // On X11 the windows go where they are put, over everything, with no manager in between;
    // the keyboard is grabbed for them.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    create();
    windowHandle()->installEventFilter(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::CrossCursor);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Select an area"));
    setAccessibleName(QStringLiteral("Select an area"));
    setAccessibleDescription(
        QStringLiteral("Drag a rectangle; Enter or the release takes it, Escape gives up."));
}

QPoint CAreaWindow::ToDevice(QPointF local) const
{
    return m_device.topLeft() + QPoint(qRound(local.x() * ScaleX()), qRound(local.y() * ScaleY()));
}

QRectF CAreaWindow::ToLocal(const QRect& device) const
{
    const QRect r = device.translated(-m_device.topLeft());
    return QRectF(r.x() / ScaleX(), r.y() / ScaleY(), r.width() / ScaleX(), r.height() / ScaleY());
}

void CAreaWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF whole(0, 0, width(), height());
    painter.drawImage(whole, m_owner.Dimmed(), m_device);
    const QRect selected = m_owner.Selection().Rect();
    if (selected.isEmpty())
        return;
    const QRect here = selected & m_device;
    if (!here.isEmpty())
        painter.drawImage(ToLocal(here), m_owner.Picture(), here);
    const QRectF local = ToLocal(selected);
    painter.setPen(QPen(QColor(0x33, 0x99, 0xff), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(local.adjusted(-1, -1, 0, 0));

    const QRectF label = LabelRect(selected);
    if (label.isEmpty())
        return;
    painter.fillRect(label, QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, CAreaSelection::SizeText(selected.size()));
}

QRectF CAreaWindow::LabelRect(const QRect& selected) const
{
    if (selected.isEmpty() || m_owner.LabelWindow(selected) != this)
        return {};
    const QRectF local = ToLocal(selected);
    const QFontMetricsF fm(font());
    QRectF label(0, 0, fm.horizontalAdvance(CAreaSelection::SizeText(selected.size())) + 10,
                 fm.height() + 6);
    // Below and right of the corner; where that leaves the window, inside the rectangle.
    label.moveTopLeft(local.bottomRight() + QPointF(6, 6));
    if (label.right() > width())
        label.moveRight(local.right() - 6);
    if (label.bottom() > height())
        label.moveBottom(local.bottom() - 6);
    label.moveLeft(std::clamp(label.left(), 0.0, std::max(0.0, width() - label.width())));
    label.moveTop(std::clamp(label.top(), 0.0, std::max(0.0, height() - label.height())));
    return label;
}

bool CAreaWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return OnWindowMouse(*static_cast<const QMouseEvent*>(event));
    default:
        return false;
    }
}

bool CAreaWindow::OnWindowMouse(const QMouseEvent& event)
{
    // The window's own events: a widget gets positions rounded to its logical pixels, which at a
    // scale of 2 cannot name every device pixel.
    switch (event.type()) {
    case QEvent::MouseButtonPress:
        if (event.button() == Qt::LeftButton)
            m_owner.Press(ToDevice(event.position()));
        return true;
    case QEvent::MouseMove:
        if (event.buttons() & Qt::LeftButton)
            m_owner.Move(ToDevice(event.position()));
        return true;
    case QEvent::MouseButtonRelease:
        // A right click gives up on its release, so that no window is left waiting for it.
        if (event.button() == Qt::RightButton)
            m_owner.Finish(std::nullopt);
        else if (event.button() == Qt::LeftButton)
            m_owner.Release(ToDevice(event.position()));
        return true;
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// The desktop closing one of the windows (Alt+F4, sway's kill) gives up, as Escape does.
void CAreaWindow::closeEvent(QCloseEvent* event)
{
    m_owner.Finish(std::nullopt);
    event->accept();
}

void CAreaWindow::keyPressEvent(QKeyEvent* event)
{
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Escape:
        m_owner.Finish(std::nullopt);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_owner.Take();
        break;
    case Qt::Key_Left:
        m_owner.Nudge(-step, 0);
        break;
    case Qt::Key_Right:
        m_owner.Nudge(step, 0);
        break;
    case Qt::Key_Up:
        m_owner.Nudge(0, -step);
        break;
    case Qt::Key_Down:
        m_owner.Nudge(0, step);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

const CAreaWindow* CAreaSelector::LabelWindow(const QRect& selected) const
{
    const QPoint corner = selected.bottomRight();
    const CAreaWindow* nearest = nullptr;
    qint64 best = 0;
    for (const CAreaWindow* window : m_windows) {
        const QRect d = window->Device();
        const qint64 dx = std::max({d.left() - corner.x(), 0, corner.x() - d.right()});
        const qint64 dy = std::max({d.top() - corner.y(), 0, corner.y() - d.bottom()});
        if (!nearest || dx * dx + dy * dy < best) {
            nearest = window;
            best = dx * dx + dy * dy;
        }
    }
    return nearest;
}

std::optional<QRect> CAreaSelector::Run()
{
    if (m_monitors.empty())
        return std::nullopt;
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    for (const DesktopPicture::Monitor& monitor : m_monitors) {
        // The first one is modal, above the main dialog's own modal run; the others are its
        // children, so that it blocks none of them.
        auto* window = new CAreaWindow(*this, monitor.device & m_picture.rect(), m_first);
        if (!m_first) {
            m_first = window;
            window->setWindowModality(Qt::ApplicationModal);
        }
        m_windows.push_back(window);
        window->setScreen(monitor.screen);
        if (x11) {
            window->setGeometry(monitor.screen->geometry());
            window->show();
        } else {
            window->showFullScreen();
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000 &&
           !(m_first->windowHandle() && m_first->windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m_first->raise();
    m_first->activateWindow();
    m_first->setFocus();
    if (x11)
        m_first->grabKeyboard();
    qCInfo(lcCapture) << "choosing an area of" << m_picture.size() << "on" << m_windows.size()
                      << "monitors";
    m_loop.exec();
    if (x11)
        m_first->releaseKeyboard();
    for (CAreaWindow* window : m_windows)
        window->hide();
    qCInfo(lcCapture) << "area" << (m_result ? "chosen:" : "not chosen")
                      << m_result.value_or(QRect());
    return m_result;
}

} // namespace

std::optional<QRect> SelectDesktopArea(const DesktopPicture& desktop)
{
    if (desktop.image.isNull())
        return std::nullopt;
    CAreaSelector selector(desktop);
    return selector.Run();
}
