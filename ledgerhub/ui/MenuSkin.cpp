/*
 * Gives Qt menus a look made from bitmaps. EnableSkin walks a menu and its submenus and attaches
 * the one shared style and a window skin to each; every later aboutToShow repeats the walk while
 * the skin is on and restarts the width. MeasureMenuItem gathers the widest text into m_itemWidth,
 * and DrawMenuItem paints background, mark, text and arrow in that order. Item heights come from
 * the bitmaps, so SetSkinBitmaps has to run before menus are measured.
 */
#include "ledgerhub/ui/MenuSkin.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

#include "ledgerhub/ui/MenuStyle.h"
#include "ledgerhub/ui/MenuWindowSkin.h"
#include "ledgerhub/ui/SongFont.h"

namespace ledgerhub::ui {
namespace {

constexpr int kMenuFontHeight = 12;
constexpr int kMenuFontWeight = 400;
// Marks sit in a box this wide at the item's left; the text starts this far past the icon column.
constexpr int kMarkBoxWidth = 10;
constexpr int kTextIndent = 3;
constexpr int kTextRightGap = 4;
// The stretched column of a sliced bitmap.
constexpr int kMiddleColumnWidth = 2;

// Keeps two copies: image is opaque and serves for sizes and stretched columns, while keyed has
// the key colour made transparent for caps and the arrow. A null pixmap leaves both null, which
// the drawing code tests for.
SkinBitmap MakeSkinBitmap(const QPixmap& pixmap, const QColor& key) {
    SkinBitmap bitmap;
    if (pixmap.isNull()) return bitmap;
    bitmap.image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    // Conversion from RGB32 sets alpha to 255, as in key.rgb(), so the whole 32-bit values can be
    // compared.
    bitmap.keyed = bitmap.image.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = key.rgb();
    for (int y = 0; y < bitmap.keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bitmap.keyed.scanLine(y));
        for (int x = 0; x < bitmap.keyed.width(); ++x) {
            if (row[x] == keyRgb) row[x] = 0;
        }
    }
    return bitmap;
}

// Stretches a column of the bitmap over the destination.
void StretchColumn(QPainter& painter, const QRect& destination, const QImage& image,
                   const QRect& column) {
    // An item no wider than its two caps has nothing between them to fill.
    if (destination.width() > 0) painter.drawImage(destination, image, column);
}

// The left cap, the middle column stretched between the caps, and the right cap of the bitmap,
// laid over the item's top.
void DrawSlices(QPainter& painter, const SkinBitmap& bitmap, const QRect& rect, int cap) {
    if (bitmap.image.isNull()) return;
    // The bitmap is never stretched downwards: a taller one is cut off, and a shorter one leaves
    // the rest of the item untouched.
    const int height = std::min(rect.height(), bitmap.image.height());
    const int width = bitmap.image.width();
    painter.drawImage(rect.topLeft(), bitmap.keyed, QRect(0, 0, cap, height));
    StretchColumn(painter, QRect(rect.left() + cap, rect.top(), rect.width() - 2 * cap, height),
                  bitmap.image, QRect(cap, 0, kMiddleColumnWidth, height));
    // right() is the last column inside the rectangle, hence the + 1. With a cap of 4 and an item
    // covering columns 0 to 99, the caps take 0 to 3 and 96 to 99, and the middle fills the 92
    // columns between.
    painter.drawImage(QPoint(rect.right() + 1 - cap, rect.top()), bitmap.keyed,
                      QRect(width - cap, 0, cap, height));
}

}  // namespace

CMenuSkin& CMenuSkin::GetInstance() {
    // Menus hold on to its style until they go, so it outlives them all.
    static CMenuSkin* const skin = new CMenuSkin;
    return *skin;
}

CMenuSkin::CMenuSkin() : m_style(std::make_unique<CMenuStyle>(*this)) {}

// Defined where MenuStyle.h is included, because deleting a CMenuStyle through its unique_ptr
// needs the complete type.
CMenuSkin::~CMenuSkin() = default;

// The key colour is worked into the copies here, so a later change of it takes effect only when
// the bitmaps are set again.
void CMenuSkin::SetSkinBitmaps(const QPixmap& background, const QPixmap& hot,
                               const QPixmap& separator, const QPixmap& arrow) {
    m_background = MakeSkinBitmap(background, m_settings.keyColour);
    m_hot = MakeSkinBitmap(hot, m_settings.keyColour);
    m_separator = MakeSkinBitmap(separator, m_settings.keyColour);
    m_arrow = MakeSkinBitmap(arrow, m_settings.keyColour);
}

// Switching off only stops the preparation before showing; menus already attached keep their style
// and window skin.
void CMenuSkin::EnableSkin(bool on, QMenu* menu) {
    m_enabled = on;
    if (on) PrepareMenu(menu);
}

CMenuWindowSkin* CMenuSkin::WindowSkin(const QWidget* window) const {
    const auto found = m_windows.find(window);
    return found == m_windows.end() ? nullptr : found->second;
}

void CMenuSkin::PrepareMenu(QMenu* menu) {
    if (menu == nullptr) return;
    // The width is a running maximum shared by all menus, so without this reset a narrow menu
    // would inherit the width of a wider one.
    m_itemWidth = 0;
    ConvertItems(menu);
}

void CMenuSkin::ConvertItems(QMenu* menu) {
    AttachMenuWindow(menu);
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu()) ConvertItems(submenu);
    }
}

void CMenuSkin::AttachMenuWindow(QMenu* menu) {
    // Attaching twice would add a second window skin and duplicate connections; the walk comes by
    // here on every showing.
    if (m_windows.contains(menu)) return;
    menu->setStyle(m_style.get());
    m_windows[menu] = new CMenuWindowSkin(*menu, *this);
    // A later menu may be created at the same address, and a stale entry would make it look
    // already attached. The pointer serves only as a key here.
    QObject::connect(menu, &QObject::destroyed, [this, menu] { m_windows.erase(menu); });
    // Submenus are shown long after the menu was prepared; each starts its own width.
    QObject::connect(menu, &QMenu::aboutToShow, [this, menu] {
        if (m_enabled) PrepareMenu(menu);
    });
}

// Each item reports the widest width so far: texts needing 80, 120 and 90 pixels return 80, 120
// and 120, so the largest result is the menu's width. An item without text returns the current
// maximum, and a separator asks for no width.
QSize CMenuSkin::MeasureMenuItem(const MenuItemData& item) {
    if (item.separator) return {0, m_separator.image.height()};
    const QString text = item.text.left(kMeasuredTextUnits);
    if (!text.isEmpty()) {
        // The width follows the screen's default font, not the menu font the text is drawn in.
        int width = m_settings.backgroundInsets.left() +
                    QFontMetrics(QGuiApplication::font()).horizontalAdvance(text) +
                    kTextTrailingSpace;
        if (item.opensSubmenu && !m_arrow.image.isNull()) width += m_arrow.image.width();
        m_itemWidth = std::max(m_itemWidth, width);
    }
    return {m_itemWidth, m_hot.image.height()};
}

void CMenuSkin::DrawMenuItem(QPainter& painter, const MenuItemData& item, const QRect& rect,
                             unsigned state) const {
    painter.save();
    // Stretched columns are repeated pixel for pixel, as the slices were painted.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The separator test comes first, so a separator looks the same even when selected.
    if (item.separator)
        DrawSlices(painter, m_separator, rect, m_settings.capWidth);
    else if ((state & ODS_SELECTED) != 0)
        DrawSlices(painter, m_hot, rect, m_settings.capWidth);
    else
        DrawItemBackground(painter, rect);

    // Disabled wins over selected for the text, although a selected disabled item still gets the
    // hot background.
    const QColor colour = (state & ODS_DISABLED) != 0   ? m_settings.disabledTextColour
                          : (state & ODS_SELECTED) != 0 ? m_settings.highlightedTextColour
                                                        : m_settings.normalTextColour;
    DrawMarks(painter, item, rect, state, colour);

    const bool arrow = item.opensSubmenu && !m_arrow.image.isNull();
    const QString text = item.text.left(kDrawnTextUnits);
    if (!text.isEmpty()) {
        // A tab splits caption from shortcut: "Open\tCtrl+O" puts "Open" at the left and "Ctrl+O"
        // at the right of the same box.
        const qsizetype tab = text.indexOf(u'\t');
        // Top and bottom both move up one pixel, which raises the text without changing the box's
        // height; the right edge leaves room for the arrow.
        const QRect box(
            QPoint(rect.left() + m_settings.backgroundInsets.left() + kTextIndent, rect.top() - 1),
            QPoint(rect.right() - kTextRightGap - (arrow ? m_arrow.image.width() : 0),
                   rect.bottom() - 1));
        painter.setFont(SongFont(kMenuFontHeight, kMenuFontWeight));
        painter.setPen(colour);
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        painter.drawText(box, flags | Qt::AlignLeft, tab < 0 ? text : text.left(tab));
        if (tab >= 0) painter.drawText(box, flags | Qt::AlignRight, text.mid(tab + 1));
    }
    if (arrow) DrawArrow(painter, rect, state);
    // Also undoes the pen set by DrawMarks and the XOR mode in which DrawArrow leaves the painter.
    painter.restore();
}

// Cuts the item's strip from inside the menu's background picture, skipping its frame. With a left
// frame of 2 and a left inset of 24, source columns 2 to 25 form the left part and 26 and 27 are
// stretched across the middle. Every item reads from the same top row, so items of equal height
// look alike.
void CMenuSkin::DrawItemBackground(QPainter& painter, const QRect& rect) const {
    if (m_background.image.isNull()) return;
    const QMargins& frame = m_settings.frameWidths;
    const QMargins& insets = m_settings.backgroundInsets;
    const int top = insets.top();
    const int height = rect.height();
    painter.drawImage(rect.topLeft(), m_background.keyed,
                      QRect(frame.left(), top, insets.left(), height));
    StretchColumn(painter,
                  QRect(rect.left() + insets.left(), rect.top(),
                        rect.width() - insets.left() - insets.right(), height),
                  m_background.image,
                  QRect(frame.left() + insets.left(), top, kMiddleColumnWidth, height));
    painter.drawImage(QPoint(rect.right() + 1 - insets.right(), rect.top()), m_background.keyed,
                      QRect(m_background.image.width() - frame.right() - insets.right(), top,
                            insets.right(), height));
}

void CMenuSkin::DrawMarks(QPainter& painter, const MenuItemData& item, const QRect& rect,
                          unsigned state, const QColor& colour) const {
    const int x0 = rect.left();
    const int yc = rect.top() + rect.height() / 2;
    const bool checked = (state & ODS_CHECKED) != 0;
    // One mark at most is drawn: a dot for a checked radio item, a tick for another checked item,
    // and the icon only when the item is unchecked.
    if (item.radioCheck && checked) {
        // A dot of six columns, the outer two shorter.
        const int left = x0 + (kMarkBoxWidth - 6) / 2;
        // Two pixels stay free on each side of the ten-pixel box. The inner columns run from yc -
        // 3 to yc + 2, the outer ones from yc - 2 to yc + 1.
        for (int column = 0; column < 6; ++column) {
            const int half = column == 0 || column == 5 ? 2 : 3;
            painter.fillRect(QRect(left + column, yc - half, 1, 2 * half), colour);
        }
    } else if (checked) {
        painter.setPen(QPen(colour, 1));
        const QPoint tick[] = {{x0 + 5, yc}, {x0 + 7, yc + 2}, {x0 + 13, yc - 4}};
        painter.drawPolyline(tick, 3);
    } else if (!item.itemBitmap.isNull()) {
        // Three pixels are left on each side of the icon, so an inset of 24 asks for 18. QIcon may
        // return a smaller picture than asked for, which then sits at the top left.
        const QPixmap picture =
            item.itemBitmap.pixmap(QSize(m_settings.backgroundInsets.left() - 6, rect.height()));
        painter.drawPixmap(x0 + 3, rect.top(), picture);
    }
}

void CMenuSkin::DrawArrow(QPainter& painter, const QRect& rect, unsigned state) const {
    const QSize size = m_arrow.image.size();
    // Flush with the item's right edge and centred vertically: an arrow 8 high in an item 22 high
    // starts 7 pixels down.
    const QRect box(
        QPoint(rect.right() + 1 - size.width(), rect.top() + (rect.height() - size.height()) / 2),
        size);
    const QColor ink = QGuiApplication::palette().color(
        (state & ODS_DISABLED) != 0 ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
    // Inverting before and after tints the arrow's own pixels by the menu's text colour and
    // leaves those around it as they were.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(box, ink);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The keyed copy leaves the surroundings inverted, so the second XOR restores them exactly. An
    // arrow pixel ends as its own value XOR ink: with ink 60, black gives 60 and white gives 195.
    // Both fills must therefore use the same box and ink.
    painter.drawImage(box.topLeft(), m_arrow.keyed);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(box, ink);
}

}  // namespace ledgerhub::ui
