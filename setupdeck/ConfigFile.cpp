#include "setupdeck/ConfigFile.h"

#include <QFile>
#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>
#include <string>

namespace setupdeck {

namespace {

// Bytes that are not GB18030 become U+FFFD, one per byte, so that the rest of the file still
// reads.
QString DecodeGb18030(const QByteArray& bytes) {
    const iconv_t handle = iconv_open("UTF-8", "GB18030");
    if (handle == reinterpret_cast<iconv_t>(-1)) return QString();
    std::string out;
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof(buffer);
        const std::size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof(buffer) - outLeft);
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        out.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
    }
    iconv_close(handle);
    return QString::fromStdString(out);
}

QString DecodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? DecodeGb18030(bytes) : text;
}

QString StripQuotes(const QString& value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

ConfigEntries ReadConfigFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ParseConfigText(file.readAll());
}

ConfigEntries ParseConfigText(const QByteArray& bytes) {
    ConfigEntries entries;
    const QString text = DecodeText(bytes);

    // INI rules as Windows' profile reader applies them: names compare without regard to case,
    // blanks around names and values do not count, a value in matching quotes loses them, and
    // the first occurrence of a key wins.
    std::array<bool, CONFIG_ENTRY_COUNT> found{};
    bool inSection = false;
    for (const QStringView rawLine : QStringView(text).tokenize(u'\n')) {
        const QStringView line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(QLatin1String(CONFIG_SECTION), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || equals < 0) continue;
        const QStringView key = line.left(equals).trimmed();
        for (int n = 1; n <= CONFIG_ENTRY_COUNT; ++n) {
            if (key == QString::number(n) && !found[n - 1]) {
                entries[n - 1] = StripQuotes(line.mid(equals + 1).trimmed().toString());
                found[n - 1] = true;
            }
        }
    }
    return entries;
}

}  // namespace setupdeck
