#pragma once
// The about box of the console, opened from the tray menu: a borderless dialog shaped by its
// background picture, with the product's title and version, links to the vendor's site and
// product page, and OK and close buttons. User-interface thread only.

#include <QDialog>
#include <QFont>
#include <QString>

#include <string>

#include "ledgerhub/ui/WindowDrag.h"

class QLabel;
class QPushButton;

namespace ledgerhub::skinkit {
class CSkinImage;
}

namespace ledgerhub::ui {

class CSkinBtn;

// The vendor's addresses and the notice line: settings of this installation, kept here.
inline constexpr const char16_t* ABOUT_SITE_ADDRESS = u"https://www.tarvell.example/";
inline constexpr const char16_t* ABOUT_SITE_TEXT = u"Tarvell官网";
inline constexpr const char16_t* ABOUT_PRODUCT_ADDRESS = u"https://www.tarvell.example/zor/store";
inline constexpr const char16_t* ABOUT_PRODUCT_TEXT = u"ZOR店铺标准版";
inline constexpr const char16_t* ABOUT_NOTICE = u"版权所有 © Tarvell，保留所有权利。";

class CAboutDlg : public QDialog {
public:
    // Control identifiers, kept as the widgets' object names.
    static constexpr int IDC_VERSION = 1301;
    static constexpr int IDC_NOTICE = 1752;
    static constexpr int IDC_SITE_LABEL = 1377;
    static constexpr int IDC_SITE = 1192;
    static constexpr int IDC_PRODUCT_PAGE = 1193;
    static constexpr int IDC_CLOSE = 1194;

    CAboutDlg();
    ~CAboutDlg() override;

    // "版本:TarvellZOR店铺标准版 V<version> ": the version of the update descriptor in the work
    // folder, or the program's own when the descriptor has none.
    static QString VersionLine(const std::u16string& workFolder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnInitDialog();
    void LayoutButtons();
    void OnOpenSite();
    void OnOpenProductPage();

    QFont m_aboutFont;
    skinkit::CSkinImage* m_aboutSkin = nullptr;
    CSkinBtn* m_close;
    QPushButton* m_ok;
    QLabel* m_version;
    CSkinBtn* m_site;
    CSkinBtn* m_productPage;
    // Dragged by any point of its surface.
    CWindowDrag m_drag;
};

}  // namespace ledgerhub::ui
