/*
 * Loads pictures on first request and keeps them in a map keyed by lower-case path. GetImage looks
 * in the map, then has ResolvePath find the file, walking down from the program folder one name at
 * a time through FindEntry. GetItemHandle builds on GetImage.
 */
#include "ledgerhub/skinkit/SkinImageMgr.h"

#include "ledgerhub/skinkit/QtText.h"

#include "ledgerhub/platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

namespace ledgerhub::skinkit {

namespace {

// The entry of the folder with this name, matched exactly first and then without regard to
// case; empty when there is none.
QString FindEntry(const QString& folder, const QString& name) {
    // The exact test comes first, so the folder is listed only when the case differs or the entry
    // is missing.
    if (QFileInfo::exists(folder + name)) return name;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    return {};
}

}  // namespace

void CSkinImage::BitBlt(QPainter& painter, int x, int y) const {
    painter.drawPixmap(x, y, m_pixmap);
}

CSkinImageMgr& CSkinImageMgr::GetInstance() {
    static CSkinImageMgr instance(QString::fromStdString(platform::ProgramFolder()));
    return instance;
}

CSkinImageMgr::CSkinImageMgr(QString programFolder) : m_programFolder(std::move(programFolder)) {}

std::optional<QString> CSkinImageMgr::ResolvePath(std::u16string_view path) const {
    const QString text = ToQString(path);
    if (!text.startsWith(u'\\')) {
        if (text.isEmpty() || !QFileInfo(text).isFile()) return std::nullopt;
        return text;
    }
    // With the folder "/app/" and "\skin2\about_bk.bmp", a directory stored as "Skin2" gives
    // "/app/Skin2/about_bk.bmp". FindEntry needs the slash at the end of each step.
    QString resolved = m_programFolder;
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The program folder is the top: a picture path never leads out of it.
        if (parts[i] == u"." || parts[i] == u"..") return std::nullopt;
        const QString entry = FindEntry(resolved, parts[i]);
        if (entry.isEmpty()) return std::nullopt;
        resolved += entry;
        if (i + 1 < parts.size()) resolved += u'/';
    }
    if (!QFileInfo(resolved).isFile()) return std::nullopt;
    return resolved;
}

CSkinImage* CSkinImageMgr::GetImage(std::u16string_view path) {
    // Spellings that differ in case share one entry; separators are not unified, so "\a/b" and
    // "\a\b" are stored apart.
    const QString key = ToQString(path).toLower();
    const auto found = m_images.find(key);
    if (found != m_images.end()) return found->second.get();
    const auto file = ResolvePath(path);
    if (!file) return nullptr;
    QPixmap pixmap(*file);
    // Failures are not stored, so a file that appears later is found by the next call.
    if (pixmap.isNull()) return nullptr;
    auto& slot = m_images[key];
    slot = std::make_unique<CSkinImage>(std::move(pixmap));
    return slot.get();
}

QPixmap CSkinImageMgr::GetItemHandle(std::u16string_view path) {
    const CSkinImage* image = GetImage(path);
    // The returned QPixmap shares its data by reference count and outlives RemoveItem, unlike the
    // pointer from GetImage.
    return image != nullptr ? image->Pixmap() : QPixmap();
}

void CSkinImageMgr::RemoveItem(std::u16string_view path) {
    // Destroys the picture, so pointers from GetImage must not be used afterwards; an unknown path
    // does nothing.
    m_images.erase(ToQString(path).toLower());
}

}  // namespace ledgerhub::skinkit
