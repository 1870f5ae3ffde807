#pragma once
// The process-wide store of skin pictures. Callers name a picture by a path beginning with a
// backslash ("\skin2\about_bk.bmp"), found below the program folder with folder and file names
// matched without regard to case, since callers write both "skin2" and "Skin2". A picture is
// loaded once and kept until RemoveItem. Console thread only.

#include <QPixmap>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string_view>

class QPainter;

namespace ledgerhub::skinkit {

// One loaded picture.
class CSkinImage {
public:
    explicit CSkinImage(QPixmap pixmap) : m_pixmap(std::move(pixmap)) {}

    // Draws the picture at its natural size with its top-left corner at (x, y).
    void BitBlt(QPainter& painter, int x, int y) const;
    const QPixmap& Pixmap() const { return m_pixmap; }
    int Width() const { return m_pixmap.width(); }
    int Height() const { return m_pixmap.height(); }

private:
    QPixmap m_pixmap;
};

class CSkinImageMgr {
public:
    // The manager of the running program's folder.
    static CSkinImageMgr& GetInstance();

    // programFolder with a trailing '/'.
    explicit CSkinImageMgr(QString programFolder);
    CSkinImageMgr(const CSkinImageMgr&) = delete;
    CSkinImageMgr& operator=(const CSkinImageMgr&) = delete;

    // The picture; a null pixmap when it cannot be found or loaded.
    QPixmap GetItemHandle(std::u16string_view path);
    // The picture, owned by the manager until RemoveItem; null when it cannot be loaded.
    CSkinImage* GetImage(std::u16string_view path);
    void RemoveItem(std::u16string_view path);

    // The file a path names: below the program folder for a path beginning with a backslash
    // (never above it: ".." is refused), the path itself otherwise; nullopt when none exists.
    std::optional<QString> ResolvePath(std::u16string_view path) const;

private:
    QString m_programFolder;
    // Keyed by the path as callers write it, in lower case.
    std::map<QString, std::unique_ptr<CSkinImage>> m_images;
};

}  // namespace ledgerhub::skinkit
