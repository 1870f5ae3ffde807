#pragma once
// The console's monitor panel: the painted header with the server's name and address and its
// three buttons, the list of online clients seven rows at a time with a kick button on the
// hovered row, and the scroll bar. It owns no window: it takes the paint, mouse, wheel and move
// events of the window it is given through an event filter, and the online list asks it for
// repaints through IPanelHooks. Console thread only.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include "ledgerhub/net/PanelHooks.h"
#include "ledgerhub/ui/PanelHost.h"
#include "ledgerhub/ui/PanelLayout.h"
#include "ledgerhub/ui/WindowDrag.h"

class QMouseEvent;
class QPainter;
class QWheelEvent;
class QWidget;

namespace ledgerhub::ui {

using net::ButtonState;

class CMonitorPanel final : public QObject, public net::IPanelHooks {
public:
    // Paints into, moves and takes the events of this window; the pictures come from skinFolder
    // (with a trailing '/'). A picture that does not load is left out of the drawing. The host
    // is only kept, not used, until the window's first event.
    CMonitorPanel(QWidget& window, IPanelHost& host, const QString& skinFolder);
    CMonitorPanel(const CMonitorPanel&) = delete;
    CMonitorPanel& operator=(const CMonitorPanel&) = delete;
    ~CMonitorPanel() override;

    // The window's events, as the event filter hands them over.
    void OnPaint();
    void OnMouseMove(const QMouseEvent& event);
    void OnLButtonDown(const QMouseEvent& event);
    void OnLButtonUp(const QMouseEvent& event);
    // False when the wheel is not for the list (empty, or no row hovered).
    bool OnMouseWheel(const QWheelEvent& event);
    void OnMove();

    // Draws the whole panel into an image of the window's size.
    QImage PaintPanel() const;
    // Puts "服务器IP:<address>,服务器名称:<name>" on the clipboard.
    void CopyServerInfo() const;
    // Frees the pictures, as the console does at exit.
    void ReleaseImages();

    // IPanelHooks.
    void RedrawPanel() override;
    void InvalidatePanel() override;
    int ScrollPos() const override { return m_scrollPos; }
    void SetKickState(ButtonState state) override { m_kickState = state; }

    int ThumbPos() const { return m_thumbPos; }
    int HoverRow() const { return m_hoverRow; }
    ButtonState KickState() const { return m_kickState; }
    ButtonState CloseState() const { return m_closeState; }
    ButtonState RedetectState() const { return m_redetectState; }
    ButtonState CopyState() const { return m_copyState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class PointerEvent { Move, Down, Up };

    void DrawHeader(QPainter& painter) const;
    void DrawList(QPainter& painter) const;
    void DrawHoverRow(QPainter& painter) const;
    void DrawRow(QPainter& painter, int row, const net::OnlineClient& client) const;
    void DrawScrollBar(QPainter& painter) const;
    void DrawImage(QPainter& painter, int image, int left, int top) const;
    void DrawButton(QPainter& painter, int firstImage, ButtonState state, int left, int top) const;

    // Each returns 1 when a look changed.
    int HitClose(PointerEvent kind, QPoint point);
    int HitRows(PointerEvent kind, QPoint point);
    int HitRedetect(PointerEvent kind, QPoint point);
    int HitCopy(PointerEvent kind, QPoint point);
    int HitAll(PointerEvent kind, QPoint point);

    // The full texts of the hovered client as the window's tooltip when a column cuts any of
    // them; no tooltip otherwise.
    void ShowCutTexts(std::optional<std::size_t> client);

    // The scroll limit for the current list: the last row shows the last client.
    int ScrollLimit() const;

    QWidget& m_window;
    IPanelHost& m_host;
    std::array<QImage, PANEL_IMAGE_COUNT> m_images;
    QFont m_panelFont;

    int m_scrollPos = 0;
    int m_thumbPos = 0;
    int m_dragStartY = 0;
    int m_thumbDragging = 0;
    int m_hoverRow = -1;
    ButtonState m_kickState = ButtonState::Normal;
    ButtonState m_closeState = ButtonState::Normal;
    ButtonState m_redetectState = ButtonState::Normal;
    ButtonState m_copyState = ButtonState::Normal;

    // The borderless console is dragged by any point of its surface.
    CWindowDrag m_windowDrag;
};

}  // namespace ledgerhub::ui
