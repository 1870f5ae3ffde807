/*
 * Draws a monitoring panel onto a window it does not own and handles that window's mouse input
 * through an event filter. Pointer events go to hit functions, one for each button and one for the
 * client rows; each updates its own look and returns how many things changed, and a non-zero total
 * asks for a repaint. Painting reads those looks, the scroll and thumb positions and the host's
 * current data. The client list and server details are fetched from the host at each use, so the
 * remembered hover row is checked against the list size when drawn.
 */
#include "ledgerhub/ui/MonitorPanel.h"

#include <QClipboard>
#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

#include "ledgerhub/skinkit/QtText.h"
#include "ledgerhub/ui/SongFont.h"

namespace ledgerhub::ui {
namespace {

constexpr int kPanelFontHeight = 12;
constexpr int kPanelFontWeight = 400;

const char16_t kTitle[] = u"加密控制中心";
const char16_t kIpLabel[] = u"服务器IP：";
const char16_t kNameLabel[] = u"服务器名：";
const char16_t kRedetectCaption[] = u"重新检测";
const char16_t kCopyCaption[] = u"复制";
const char16_t kKickCaption[] = u"踢出";
// The titles stand in the same order as the texts from ColumnTexts; a change to one needs the same
// change in the other.
const char16_t* const kColumnTitles[PANEL_COLUMN_COUNT] = {u"操作员", u"店铺客户端", u"使用方式",
                                                           u"登陆时间", u"更新时间"};

QColor ToColor(PanelRgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

QRect ToQRect(PanelRect rect) { return QRect(rect.left, rect.top, rect.Width(), rect.Height()); }

// One line, left-aligned, clipped to the rectangle; vertically centred or at the top.
void DrawText(QPainter& painter, PanelRect rect, const QString& text, bool centred,
              int horizontal = Qt::AlignLeft) {
    const int vertical = centred ? Qt::AlignVCenter : Qt::AlignTop;
    painter.drawText(ToQRect(rect), horizontal | vertical | Qt::TextSingleLine, text);
}

void DrawText(QPainter& painter, PanelRect rect, const char16_t* text, bool centred,
              int horizontal = Qt::AlignLeft) {
    DrawText(painter, rect, QString::fromUtf16(text), centred, horizontal);
}

// Both the drawn rows and the tooltip take their texts from here, so the widths ShowCutTexts
// measures are those of the texts on screen.
std::array<QString, PANEL_COLUMN_COUNT> ColumnTexts(const net::OnlineClient& client) {
    return {skinkit::ToQString(client.operatorName),
            skinkit::ToQString(net::ClientColumnText(client.clientName, client.instance)),
            skinkit::ToQString(client.usageMode), skinkit::ToQString(client.loginTime),
            skinkit::ToQString(client.updateTime)};
}

// Any value other than the three looks is drawn as Normal.
int ButtonOffset(ButtonState state) {
    switch (state) {
        case ButtonState::Pressed:
            return 0;
        case ButtonState::Hot:
            return 1;
        default:
            return 2;
    }
}

// Takes a position on screen, not an index into the client list; scrolling does not enter here.
int RowTop(int row) { return PANEL_ROW_TOP + PANEL_ROW_HEIGHT * row; }

}  // namespace

CMonitorPanel::CMonitorPanel(QWidget& window, IPanelHost& host, const QString& skinFolder)
    : m_window(window),
      m_host(host),
      m_panelFont(SongFont(kPanelFontHeight, kPanelFontWeight)),
      m_windowDrag(window) {
    for (int i = 0; i < PANEL_IMAGE_COUNT; ++i) {
        // Folder and file name are joined as they stand, with no separator added. A picture that
        // fails to load stays null and is skipped when drawing.
        m_images[i].load(skinFolder + QString::fromUtf8(PANEL_IMAGE_FILES[i]), "PNG");
    }
    // Every pixel is painted, so nothing needs erasing first; the rows react to a pointer that
    // merely passes over them.
    m_window.setAttribute(Qt::WA_OpaquePaintEvent);
    m_window.setAttribute(Qt::WA_NoSystemBackground);
    m_window.setMouseTracking(true);
    m_window.installEventFilter(this);
}

// The window is held by reference and must still exist at this point.
CMonitorPanel::~CMonitorPanel() { m_window.removeEventFilter(this); }

bool CMonitorPanel::eventFilter(QObject* watched, QEvent* event) {
    // Returning true below keeps an event from the window's own handlers. Painting has to be
    // consumed this way, or the window could paint over the panel; presses and releases of the
    // other mouse buttons are swallowed without effect.
    if (watched != &m_window) return false;
    switch (event->type()) {
        case QEvent::Paint:
            OnPaint();
            return true;
        case QEvent::MouseMove:
            OnMouseMove(static_cast<const QMouseEvent&>(*event));
            return true;
        case QEvent::MouseButtonPress: {
            const auto& mouse = static_cast<const QMouseEvent&>(*event);
            if (mouse.button() == Qt::LeftButton) OnLButtonDown(mouse);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto& mouse = static_cast<const QMouseEvent&>(*event);
            if (mouse.button() == Qt::LeftButton) OnLButtonUp(mouse);
            return true;
        }
        case QEvent::Wheel:
            // A wheel that is not for the list goes on to the window.
            return OnMouseWheel(static_cast<const QWheelEvent&>(*event));
        case QEvent::Move:
            OnMove();
            return false;
        default:
            return false;
    }
}

// Painting still works afterwards: the null checks leave out the pictures, and fill colour and
// texts remain.
void CMonitorPanel::ReleaseImages() {
    for (QImage& image : m_images) image = QImage();
}

// Repaints before returning, whereas InvalidatePanel queues a paint and lets Qt merge several
// requests into one.
void CMonitorPanel::RedrawPanel() { m_window.repaint(); }

void CMonitorPanel::InvalidatePanel() { m_window.update(); }

void CMonitorPanel::OnMove() { RedrawPanel(); }

void CMonitorPanel::OnPaint() {
    // Drawn off-screen and copied in one go, so a repaint never shows half a panel.
    const QImage buffer = PaintPanel();
    QPainter painter(&m_window);
    painter.drawImage(0, 0, buffer);
}

QImage CMonitorPanel::PaintPanel() const {
    QImage buffer(m_window.size(), QImage::Format_RGB32);
    buffer.fill(ToColor(PANEL_FILL_RGB));
    QPainter painter(&buffer);
    painter.setBackgroundMode(Qt::TransparentMode);
    // The header comes first because it lays down the background picture, which would cover the
    // list and the scroll bar.
    DrawHeader(painter);
    DrawList(painter);
    DrawScrollBar(painter);
    return buffer;
}

void CMonitorPanel::DrawImage(QPainter& painter, int image, int left, int top) const {
    if (!m_images[image].isNull()) painter.drawImage(left, top, m_images[image]);
}

void CMonitorPanel::DrawButton(QPainter& painter, int firstImage, ButtonState state, int left,
                               int top) const {
    // A button's three pictures must follow one another as pressed, hot and normal: with the first
    // at 4, a hot button would use picture 5.
    DrawImage(painter, firstImage + ButtonOffset(state), left, top);
}

void CMonitorPanel::DrawHeader(QPainter& painter) const {
    painter.save();
    painter.setFont(m_panelFont);
    DrawImage(painter, PANEL_IMAGE_BACKGROUND, 0, 0);
    painter.setPen(ToColor(PANEL_TITLE_RGB));
    DrawText(painter, PANEL_TITLE_RECT, kTitle, true);
    DrawButton(painter, PANEL_IMAGE_CLOSE, m_closeState, PANEL_CLOSE_LEFT, PANEL_CLOSE_TOP);
    painter.setPen(ToColor(PANEL_TEXT_RGB));
    DrawText(painter, PANEL_IP_LABEL_RECT, kIpLabel, true);
    DrawText(painter, PANEL_NAME_LABEL_RECT, kNameLabel, true);
    DrawButton(painter, PANEL_IMAGE_REDETECT, m_redetectState, PANEL_REDETECT_LEFT,
               PANEL_REDETECT_TOP);
    painter.setPen(ToColor(PANEL_CAPTION_RGB));
    DrawText(painter, PANEL_REDETECT_CAPTION_RECT, kRedetectCaption, true);
    DrawButton(painter, PANEL_IMAGE_COPY, m_copyState, PANEL_COPY_LEFT, PANEL_COPY_TOP);
    // The caption colour was set for the redetect button alone; the copy caption and the server
    // details use the text colour again.
    painter.setPen(ToColor(PANEL_TEXT_RGB));
    DrawText(painter, PANEL_COPY_CAPTION_RECT, kCopyCaption, true);
    DrawText(painter, PANEL_IP_RECT, skinkit::ToQString(m_host.ServerIp()), true);
    DrawText(painter, PANEL_NAME_RECT, skinkit::ToQString(m_host.ServerName()), true);
    painter.restore();
}

void CMonitorPanel::DrawList(QPainter& painter) const {
    painter.save();
    painter.setFont(m_panelFont);
    painter.setPen(ToColor(PANEL_TEXT_RGB));
    for (int column = 0; column < PANEL_COLUMN_COUNT; ++column) {
        DrawText(painter, PANEL_COLUMN_TITLE_RECTS[column], kColumnTitles[column], false);
    }
    // The highlight goes under the row texts, so it is drawn before them.
    DrawHoverRow(painter);

    const auto& clients = m_host.Clients();
    for (int row = 0; row < PANEL_VISIBLE_ROWS; ++row) {
        const auto index = net::ClientOfVisibleRow(m_scrollPos, row, clients.size());
        // The first position without a client ends the list, so a short list leaves the remaining
        // rows blank.
        if (!index) break;
        DrawRow(painter, row, clients[*index]);
    }
    painter.restore();
}

void CMonitorPanel::DrawHoverRow(QPainter& painter) const {
    const int size = static_cast<int>(m_host.Clients().size());
    // The list may have shrunk since the pointer last moved: with three clients, a remembered row
    // 3 is no longer highlighted.
    if (m_hoverRow < 0 || size == 0 || m_hoverRow > size - 1) return;
    const int top = RowTop(m_hoverRow);
    DrawImage(painter, PANEL_IMAGE_SELECTED, PANEL_HIGHLIGHT_LEFT, top);
    DrawButton(painter, PANEL_IMAGE_KICK, m_kickState, PANEL_KICK_LEFT, top + PANEL_KICK_OFFSET);
    // The rows are drawn next with the same painter and need the text colour back.
    const QPen previous = painter.pen();
    painter.setPen(ToColor(PANEL_CAPTION_RGB));
    const PanelRect caption{PANEL_KICK_LEFT, top + PANEL_KICK_OFFSET,
                            PANEL_KICK_LEFT + PANEL_KICK_WIDTH,
                            top + PANEL_KICK_OFFSET + PANEL_KICK_HEIGHT};
    DrawText(painter, caption, kKickCaption, true, Qt::AlignHCenter);
    painter.setPen(previous);
}

void CMonitorPanel::DrawRow(QPainter& painter, int row, const net::OnlineClient& client) const {
    const int top = PANEL_ROW_TEXT_TOP + PANEL_ROW_HEIGHT * row;
    const auto texts = ColumnTexts(client);
    for (int column = 0; column < PANEL_COLUMN_COUNT; ++column) {
        // The span limits the text on both sides, so a long text is cut at its column's edge
        // instead of running into the next one.
        const auto [left, right] = PANEL_COLUMN_SPANS[column];
        DrawText(painter, PanelRect{left, top, right, top + PANEL_ROW_HEIGHT}, texts[column],
                 false);
    }
}

void CMonitorPanel::DrawScrollBar(QPainter& painter) const {
    if (!m_images[PANEL_IMAGE_TRACK].isNull()) {
        // The track picture is scaled to its rectangle, unlike those drawn through DrawImage,
        // which keep their own size.
        painter.drawImage(ToQRect(PANEL_TRACK_RECT), m_images[PANEL_IMAGE_TRACK]);
    }
    if (!m_images[PANEL_IMAGE_THUMB].isNull()) {
        // Drawn where ThumbPos says even below the track: the wheel scrolls further than the
        // thumb can be dragged.
        const PanelRect thumb{PANEL_TRACK_RECT.left, PANEL_TRACK_RECT.top + m_thumbPos,
                              PANEL_TRACK_RECT.right,
                              PANEL_TRACK_RECT.top + PANEL_THUMB_HEIGHT + m_thumbPos};
        painter.drawImage(ToQRect(thumb), m_images[PANEL_IMAGE_THUMB]);
    }
}

// Returns 1 when the button's look changed and a repaint is due, otherwise 0, as the other hit
// functions do.
int CMonitorPanel::HitClose(PointerEvent kind, QPoint point) {
    const bool inside = PANEL_CLOSE_HIT.Contains(point.x(), point.y());
    switch (kind) {
        case PointerEvent::Move:
            if (inside && m_closeState != ButtonState::Hot) {
                m_closeState = ButtonState::Hot;
                return 1;
            }
            // A pressed button keeps its look while the pointer leaves it.
            if (!inside && m_closeState == ButtonState::Hot) {
                m_closeState = ButtonState::Normal;
                return 1;
            }
            return 0;
        case PointerEvent::Down:
            if (inside && m_closeState != ButtonState::Pressed) {
                m_closeState = ButtonState::Pressed;
                return 1;
            }
            return 0;
        case PointerEvent::Up:
            if (inside) m_host.HideToTray();
            return 0;
    }
    return 0;
}

// Shows all the row's texts, one per line, as soon as one of them is wider than its column.
// Without a client, or when everything fits, the tip is emptied.
void CMonitorPanel::ShowCutTexts(std::optional<std::size_t> client) {
    QString tip;
    if (client) {
        // Measured with the font the list is drawn in; another font would misjudge what is cut.
        const QFontMetrics metrics(m_panelFont);
        const auto texts = ColumnTexts(m_host.Clients()[*client]);
        bool cut = false;
        for (int column = 0; column < PANEL_COLUMN_COUNT; ++column) {
            const auto [left, right] = PANEL_COLUMN_SPANS[column];
            cut = cut || metrics.horizontalAdvance(texts[column]) > right - left;
        }
        // Two instances of one long client name differ only in the part the column cuts off.
        if (cut) tip = QStringList(texts.begin(), texts.end()).join(u'\n');
    }
    // Setting a tooltip sends the window a change event, so an unchanged text is not set again on
    // every move.
    if (m_window.toolTip() != tip) m_window.setToolTip(tip);
}

int CMonitorPanel::HitRows(PointerEvent kind, QPoint point) {
    // Truncated toward zero: the column titles just above the first row count as row 0.
    const int row = (point.y() - PANEL_ROW_TOP) / PANEL_ROW_HEIGHT;
    const auto client = point.x() > PANEL_ROWS_RIGHT
                            ? std::nullopt
                            : net::ClientOfVisibleRow(m_scrollPos, row, m_host.Clients().size());
    // Runs before the early return, so that leaving the rows also clears the tip. The hovered row
    // is kept in that case: its highlight stays and the wheel goes on scrolling the list.
    if (kind == PointerEvent::Move) ShowCutTexts(client);
    if (!client) return 0;

    const int kickTop = RowTop(row) + PANEL_KICK_OFFSET;
    // The edges themselves do not count as inside: a button from 10 to 50 would react to 11
    // through 49.
    const bool inside = point.x() > PANEL_KICK_LEFT &&
                        point.x() < PANEL_KICK_LEFT + PANEL_KICK_WIDTH && point.y() > kickTop &&
                        point.y() < kickTop + PANEL_KICK_HEIGHT;
    switch (kind) {
        case PointerEvent::Move:
            // A new row takes over the highlight and the kick button with it, so the button's look
            // is worked out afresh instead of carried over from the row before.
            if (m_hoverRow != row) {
                m_hoverRow = row;
                m_kickState = inside ? ButtonState::Hot : ButtonState::Normal;
                return 1;
            }
            if (inside && m_kickState != ButtonState::Hot) {
                m_kickState = ButtonState::Hot;
                return 1;
            }
            if (!inside && m_kickState != ButtonState::Normal) {
                m_kickState = ButtonState::Normal;
                return 1;
            }
            return 0;
        case PointerEvent::Down:
            if (inside) {
                m_kickState = ButtonState::Pressed;
                return 1;
            }
            if (m_kickState != ButtonState::Normal) {
                m_kickState = ButtonState::Normal;
                return 1;
            }
            return 0;
        case PointerEvent::Up:
            if (inside) {
                // When the host reports that nothing was kicked, highlight and button stay as they
                // are.
                if (!m_host.KickClient(m_hoverRow)) return 0;
                // The rows move up after a kick, so no row counts as hovered until the next move.
                // Until then OnMouseWheel leaves the wheel to the window.
                m_hoverRow = -1;
                m_kickState = ButtonState::Normal;
                return 1;
            }
            if (m_kickState != ButtonState::Normal) {
                m_kickState = ButtonState::Normal;
                return 1;
            }
            return 0;
    }
    return 0;
}

int CMonitorPanel::HitRedetect(PointerEvent kind, QPoint point) {
    const bool inside = PANEL_REDETECT_HIT.Contains(point.x(), point.y());
    switch (kind) {
        case PointerEvent::Move:
            if (inside && m_redetectState != ButtonState::Hot) {
                m_redetectState = ButtonState::Hot;
                return 1;
            }
            if (!inside && m_redetectState != ButtonState::Normal) {
                m_redetectState = ButtonState::Normal;
                return 1;
            }
            return 0;
        case PointerEvent::Down:
            // Acts on the press: the name and address are fresh even if the release is elsewhere.
            if (inside && m_redetectState != ButtonState::Pressed) {
                m_redetectState = ButtonState::Pressed;
                m_host.RefreshServerInfo();
                return 1;
            }
            return 0;
        case PointerEvent::Up:
            m_redetectState = ButtonState::Normal;
            return inside ? 1 : 0;
    }
    return 0;
}

int CMonitorPanel::HitCopy(PointerEvent kind, QPoint point) {
    const bool inside = PANEL_COPY_HIT.Contains(point.x(), point.y());
    switch (kind) {
        case PointerEvent::Move:
            if (inside && m_copyState != ButtonState::Hot) {
                m_copyState = ButtonState::Hot;
                return 1;
            }
            if (!inside && m_copyState != ButtonState::Normal) {
                m_copyState = ButtonState::Normal;
                return 1;
            }
            return 0;
        case PointerEvent::Down:
            if (inside && m_copyState != ButtonState::Pressed) {
                m_copyState = ButtonState::Pressed;
                return 1;
            }
            return 0;
        case PointerEvent::Up:
            // Copying happens on the release, so moving off the button before letting go cancels
            // it.
            if (!inside) return 0;
            m_copyState = ButtonState::Normal;
            CopyServerInfo();
            return 1;
    }
    return 0;
}

int CMonitorPanel::HitAll(PointerEvent kind, QPoint point) {
    // All four functions see every event, even after one has reported a change: when the pointer
    // passes from one button to another, the first has to drop its hot look while the second takes
    // it on.
    int changed = HitClose(kind, point);
    changed += HitRows(kind, point);
    changed += HitRedetect(kind, point);
    changed += HitCopy(kind, point);
    return changed;
}

int CMonitorPanel::ScrollLimit() const {
    // Converted to a signed number before the subtraction; an unsigned one would wrap round to a
    // huge value for a list shorter than the panel.
    const int size = static_cast<int>(m_host.Clients().size());
    // Three clients more than fit give three rows' worth of units; a list that fits gives 0 and
    // cannot scroll.
    return std::max(0, (size - PANEL_VISIBLE_ROWS) * PANEL_SCROLL_UNITS_PER_ROW);
}

void CMonitorPanel::OnMouseMove(const QMouseEvent& event) {
    // While the window itself is being dragged, the move is used up here and no button or row
    // reacts to it.
    if (m_windowDrag.TakeMove(event)) return;

    const QPoint point = event.position().toPoint();
    int changed = HitAll(PointerEvent::Move, point);
    if (m_thumbDragging) {
        const int limit = ScrollLimit();
        // During a drag the thumb follows the pointer, one unit per pixel, while the list waits
        // for the release. The scroll position must stay put, as the distance is counted from the
        // press: at position 10, pressed at y 200 and moved to 215, the thumb stands at 25, limits
        // allowing. Adding the distance to the scroll position on each move would count it
        // repeatedly.
        m_thumbPos = std::clamp(m_scrollPos + (point.y() - m_dragStartY), 0, PANEL_THUMB_TRAVEL);
        m_scrollPos = std::min(m_scrollPos, limit);
        m_thumbPos = std::min(m_thumbPos, limit);
        ++changed;
    } else {
        m_thumbDragging = 0;
        // Reached when the thumb is not held, so dragging the thumb does not pull the window
        // along.
        if (event.buttons() & Qt::LeftButton) m_windowDrag.Follow(event);
    }
    if (changed != 0) InvalidatePanel();
}

void CMonitorPanel::OnLButtonDown(const QMouseEvent& event) {
    const QPoint point = event.position().toPoint();
    m_windowDrag.Press(event);

    const int changed = HitAll(PointerEvent::Down, point);
    // Thumb drags measure from this height, in both the moves and the release.
    m_dragStartY = point.y();
    const QRect thumb(PANEL_TRACK_RECT.left, PANEL_TRACK_RECT.top + m_thumbPos,
                      PANEL_TRACK_RECT.Width(), PANEL_THUMB_HEIGHT);
    // The thumb is tested where it is drawn now, so a thumb the wheel has pushed below the track
    // can still be picked up.
    m_thumbDragging = thumb.contains(point) && (event.buttons() & Qt::LeftButton) ? 1 : 0;
    if (changed != 0) InvalidatePanel();
}

void CMonitorPanel::OnLButtonUp(const QMouseEvent& event) {
    // A release that ends a window drag belongs to the drag: no button acts on it.
    if (m_windowDrag.TakeRelease()) return;
    const QPoint point = event.position().toPoint();
    int changed = HitAll(PointerEvent::Up, point);
    if (m_thumbDragging) {
        // Here the list catches up with the thumb: position 10 with a drag of 15 pixels becomes
        // 25, held first to the thumb's travel and then to what the list can scroll. The thumb is
        // then set to the same value.
        m_scrollPos = std::clamp(m_scrollPos + (point.y() - m_dragStartY), 0, PANEL_THUMB_TRAVEL);
        m_scrollPos = std::min(m_scrollPos, ScrollLimit());
        m_thumbPos = m_scrollPos;
        m_thumbDragging = 0;
        ++changed;
    }
    if (changed != 0) InvalidatePanel();
}

bool CMonitorPanel::OnMouseWheel(const QWheelEvent& event) {
    // Without clients or a hovered row the wheel is not the list's, and false lets the filter pass
    // it on to the window.
    if (m_host.Clients().empty() || m_hoverRow < 0) return false;
    const int delta = event.angleDelta().y();
    if (delta > 0) {
        // One event moves the list by one row's units however large the turn, and the thumb by as
        // much, so the two keep in step.
        m_scrollPos = std::max(0, m_scrollPos - PANEL_SCROLL_UNITS_PER_ROW);
        m_thumbPos = std::max(0, m_thumbPos - PANEL_SCROLL_UNITS_PER_ROW);
    } else {
        // Not held to the drag's limit: the last rows can always be reached by the wheel.
        const int limit = ScrollLimit();
        m_scrollPos = std::min(limit, m_scrollPos + PANEL_SCROLL_UNITS_PER_ROW);
        m_thumbPos = std::min(limit, m_thumbPos + PANEL_SCROLL_UNITS_PER_ROW);
    }
    InvalidatePanel();
    return true;
}

void CMonitorPanel::CopyServerInfo() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    // Both values go in with a single call, so a percent sign and digit inside the address text
    // would not be taken for the second placeholder.
    const QString text =
        QStringLiteral("服务器IP:%1,服务器名称:%2")
            .arg(skinkit::ToQString(m_host.ServerIp()), skinkit::ToQString(m_host.ServerName()));
    clipboard->setText(text);
}

}  // namespace ledgerhub::ui
