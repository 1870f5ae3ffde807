/*
 * Builds and paints a frameless about dialog whose outline comes from its background picture. The
 * constructor takes the picture from the shared store and creates the controls, then OnInitDialog
 * gives them images, texts, colours and final places. Each paint composes the background and title
 * in a buffer, shapes the window from that buffer and copies it to the screen. Mouse events go to
 * m_drag as well as to QDialog, so the dialog can be moved without a title bar.
 */
#include "ledgerhub/ui/AboutDlg.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/skinkit/PellamWTS.h"
#include "ledgerhub/skinkit/QtText.h"
#include "ledgerhub/skinkit/SkinImageMgr.h"
#include "ledgerhub/ui/AboutLayout.h"
#include "ledgerhub/ui/SkinBtn.h"
#include "ledgerhub/ui/SongFont.h"
#include "ledgerhub/version/UpdateDescriptor.h"

namespace ledgerhub::ui {
namespace {

const char16_t kProductName[] = u"TarvellZOR店铺标准版";
const QColor kTitleColour(250, 250, 250);
const QColor kLinkColour(0, 1, 254);
const QColor kLinkOverColour(60, 60, 60);
const QColor kStaticColour(60, 60, 60);
constexpr int kLinkTextHeight = 14;

// Joins "/app" and "\Skin2\login\a.bmp" to "/app/Skin2/login/a.bmp". The relative part brings the
// separating slash, so the folder must come without one at its end.
QString PathOf(const std::u16string& folder, const char16_t* relative) {
    return skinkit::ToQString(folder) + QString::fromUtf16(relative).replace(u'\\', u'/');
}

// A plain label over the background; its place is given in dialog units of the System font
// (two pixels each way).
QLabel* MakeStatic(QWidget* parent, int id, const QString& text, int x, int y, int width,
                   int height) {
    // The parent owns the label, so callers may ignore the returned pointer.
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    label->setFont(SongFont(12, 400));
    label->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3); background: transparent;")
                             .arg(kStaticColour.red())
                             .arg(kStaticColour.green())
                             .arg(kStaticColour.blue()));
    // For example, the version label's 12, 64, 120, 8 become 24, 128, 240, 16 pixels.
    label->setGeometry(x * 2, y * 2, width * 2, height * 2);
    return label;
}

}  // namespace

// m_aboutSkin is borrowed from the image manager and stays valid until RemoveItem is called for
// its path. It is null when the picture cannot be loaded, which paintEvent checks.
CAboutDlg::CAboutDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      m_aboutFont(SongFont(12, 700)),
      m_aboutSkin(skinkit::CSkinImageMgr::GetInstance().GetImage(ABOUT_BACKGROUND_PATH)),
      m_drag(*this) {
    // paintEvent covers the whole surface from its buffer, so Qt need not clear the background
    // first, which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_ok->setFont(SongFont(12, 400));
    m_ok->setCursor(Qt::PointingHandCursor);
    m_ok->setStyleSheet(
        QStringLiteral("QPushButton { color: rgb(60, 60, 60); border: 1px solid rgb(174, 183, 194);"
                       " border-radius: 3px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 white, stop:1 rgb(230, 234, 239)); }"
                       "QPushButton:hover { border-color: rgb(127, 169, 216); background:"
                       " qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(245, 250, 255),"
                       " stop:1 rgb(217, 232, 248)); }"
                       "QPushButton:pressed { background: rgb(221, 227, 234); }"));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    m_close = new CSkinBtn(this);
    m_close->setObjectName(QString::number(IDC_CLOSE));
    connect(m_close, &CSkinBtn::clicked, this, &QDialog::reject);

    // Created without text; OnInitDialog fills it in once the work folder is known.
    m_version = MakeStatic(this, IDC_VERSION, QString(), 12, 64, 120, 8);
    MakeStatic(this, IDC_NOTICE, QString::fromUtf16(ABOUT_NOTICE), 12, 89, 121, 8);
    MakeStatic(this, IDC_SITE_LABEL, QStringLiteral("官方网站:"), 12, 98, 35, 8);

    m_site = new CSkinBtn(this);
    m_site->setObjectName(QString::number(IDC_SITE));
    m_site->setText(QString::fromUtf16(ABOUT_SITE_TEXT));
    m_site->setGeometry(39 * 2, 97 * 2, 58 * 2, 10 * 2);
    connect(m_site, &CSkinBtn::clicked, this, &CAboutDlg::OnOpenSite);

    m_productPage = new CSkinBtn(this);
    m_productPage->setObjectName(QString::number(IDC_PRODUCT_PAGE));
    m_productPage->setText(QString::fromUtf16(ABOUT_PRODUCT_TEXT));
    m_productPage->setGeometry(94 * 2, 97 * 2, 85 * 2, 10 * 2);
    connect(m_productPage, &CSkinBtn::clicked, this, &CAboutDlg::OnOpenProductPage);

    // Comes last because it uses the buttons, links and version label created above.
    OnInitDialog();
}

// Frees the picture held by the process-wide store; the next dialog loads it from disk again.
CAboutDlg::~CAboutDlg() { skinkit::CSkinImageMgr::GetInstance().RemoveItem(ABOUT_BACKGROUND_PATH); }

void CAboutDlg::OnInitDialog() {
    const skinkit::CPellamWTS pellam;
    setWindowTitle(QStringLiteral("关于"));
    const std::u16string work = pellam.GetWorkPath(0);
    m_close->SetImage(PathOf(work, ABOUT_CLOSE_NORMAL_PATH), PathOf(work, ABOUT_CLOSE_OVER_PATH),
                      PathOf(work, ABOUT_CLOSE_DOWN_PATH), PathOf(work, ABOUT_CLOSE_NORMAL_PATH));
    m_version->setText(VersionLine(pellam.GetWorkPath(1)));
    for (CSkinBtn* link : {m_site, m_productPage}) {
        link->SetTextHeight(kLinkTextHeight);
        link->SetColor(kLinkColour, kLinkOverColour);
    }
    // The size must be set before LayoutButtons, which places the buttons from rect().
    resize(ABOUT_WIDTH, ABOUT_HEIGHT);
    LayoutButtons();
}

QString CAboutDlg::VersionLine(const std::u16string& workFolder) {
    // GetWorkPath gives the folder without a trailing slash, so one is added here.
    std::u16string version = version::ReadUpdateVersion(platform::WideToUtf8(workFolder) + '/');
    if (version.empty()) version = skinkit::CPellamWTS().GetAppVersionInfo();
    // Both values go into one arg() call, so a percent sign and digit inside the first are not
    // taken for a placeholder when the second is filled in.
    return QStringLiteral("版本:%1 V%2 ")
        .arg(QString::fromUtf16(kProductName), skinkit::ToQString(version));
}

// At 380 by 268 the close button starts at (345, 0), and OK at (380 - 85 - 15, 268 - 24 - 10) =
// (280, 234). It runs once, from OnInitDialog, so code that resizes the dialog later must call it
// again.
void CAboutDlg::LayoutButtons() {
    const QRect client = rect();
    m_close->setGeometry(client.width() - ABOUT_CLOSE_WIDTH, 0, ABOUT_CLOSE_WIDTH,
                         ABOUT_CLOSE_HEIGHT);
    m_ok->setGeometry(client.width() - ABOUT_OK_WIDTH - ABOUT_OK_RIGHT_GAP,
                      client.height() - ABOUT_OK_HEIGHT - ABOUT_OK_BOTTOM_GAP, ABOUT_OK_WIDTH,
                      ABOUT_OK_HEIGHT);
}

// The result is ignored: when no browser opens, the dialog simply stays as it is.
void CAboutDlg::OnOpenSite() { skinkit::CPellamWTS().OpenUrl(ABOUT_SITE_ADDRESS); }

void CAboutDlg::OnOpenProductPage() { skinkit::CPellamWTS().OpenUrl(ABOUT_PRODUCT_ADDRESS); }

// The shape is applied on every paint. Since ChangeWindowRgn intersects with the existing mask,
// repeating it with the same picture leaves the shape unchanged.
void CAboutDlg::paintEvent(QPaintEvent*) {
    // QColor ignores the alpha of a QRgb and makes the colour opaque, so key.rgb() is 0xFFFF00FF,
    // the same value the filled RGB32 buffer holds.
    const QColor key{QRgb(ABOUT_KEY_RGB)};
    QImage buffer(size(), QImage::Format_RGB32);
    // Filling first means that areas the picture does not reach are cut away too.
    buffer.fill(key);
    {
        // The inner block ends this painter before the buffer is read for the shape and the
        // screen.
        QPainter painter(&buffer);
        if (m_aboutSkin != nullptr) m_aboutSkin->BitBlt(painter, 0, 0);
        painter.setFont(m_aboutFont);
        painter.setPen(kTitleColour);
        painter.drawText(QRect(ABOUT_TITLE_LEFT, ABOUT_TITLE_TOP, width(), height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QStringLiteral("关于") + QString::fromUtf16(kProductName));
    }
    // Whatever is still the key colour falls outside the dialog's shape.
    skinkit::CPellamWTS().ChangeWindowRgn(*this, buffer, key, 3);
    QPainter(this).drawImage(0, 0, buffer);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_drag.Press(*event);
    QDialog::mousePressEvent(event);
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    // TakeMove gets every move first; Follow runs only when it declines the event and the left
    // button is still held.
    if (!m_drag.TakeMove(*event) && (event->buttons() & Qt::LeftButton)) m_drag.Follow(*event);
    QDialog::mouseMoveEvent(event);
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.TakeRelease();
    QDialog::mouseReleaseEvent(event);
}

}  // namespace ledgerhub::ui
