#pragma once
// The frame of one skinned popup menu window: its border and background cut from the skin's
// background bitmap, its shape cut along the key-coloured pixels of the border, and its
// opacity. Made by CMenuSkin for each menu window and owned by that window; it acts only while
// the skin is enabled. User-interface thread only.

#include <QImage>
#include <QObject>
#include <QRegion>

#include "ledgerhub/ui/MenuSkinSettings.h"

class QPainter;
class QWidget;

namespace ledgerhub::ui {

class CMenuSkin;

class CMenuWindowSkin : public QObject {
public:
    // What shows where the background bitmap leaves gaps, or all over without one.
    static constexpr QRgb kFillColour = qRgb(255, 255, 255);

    CMenuWindowSkin(QWidget& window, const CMenuSkin& skin);

    // Menus no longer fade or slide in, and the window takes the settings' opacity.
    void MakeLayered();
    // The items keep clear of the frame.
    void AdjustClient();
    // The border picture of the window's size: edges tiled from the background bitmap's edges,
    // corners copied as they are.
    void BuildFrameBitmap(const QSize& size);
    // The window's shape: its rectangle without the key-coloured pixels of the border picture.
    void BuildRegion();
    // The border picture over everything outside the client rectangle.
    void PaintFrame(QPainter& painter) const;
    // The client rectangle filled from the inside of the background bitmap.
    void PaintBackground(QPainter& painter) const;

    const QImage& FramePicture() const { return m_frame; }
    const QRegion& Region() const { return m_region; }
    QRect ClientRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    const CMenuSkin& m_skin;
    MenuSkinSettings m_settings;
    QImage m_frame;
    QRegion m_region;
};

}  // namespace ledgerhub::ui
