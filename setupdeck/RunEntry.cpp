#include "setupdeck/RunEntry.h"

#include <QFileInfo>

#include <utility>

namespace setupdeck {

namespace {

// The last four characters; a character outside the BMP counts as one.
QString Tail(const QString& entry) {
    qsizetype start = entry.size();
    for (int count = 0; count < 4 && start > 0; ++count) {
        --start;
        if (start > 0 && entry[start].isLowSurrogate() && entry[start - 1].isHighSurrogate()) {
            --start;
        }
    }
    return entry.mid(start);
}

// The entry follows the folder directly: nothing is added between them.
QString PathBelow(const QString& folder, QString relative) {
    return folder + relative.replace(u'\\', u'/');
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Arguments split the way Windows programs split their command line: blanks separate, double
// quotes group, and backslashes are literal except before a double quote (2n backslashes and a
// quote give n backslashes and toggle the grouping, 2n+1 give n backslashes and a quote).
QStringList SplitArguments(QStringView text) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size();) {
        if (!quoted && IsBlank(text[i])) {
            if (inArgument) arguments.append(std::exchange(current, QString()));
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        qsizetype backslashes = 0;
        while (i < text.size() && text[i] == u'\\') ++backslashes, ++i;
        if (i < text.size() && text[i] == u'"') {
            current.append(QString(backslashes / 2, u'\\'));
            if (backslashes % 2 == 1) {
                current.append(u'"');
            } else {
                quoted = !quoted;
            }
            ++i;
        } else if (backslashes > 0) {
            current.append(QString(backslashes, u'\\'));
        } else {
            current.append(text[i++]);
        }
    }
    if (inArgument) arguments.append(current);
    return arguments;
}

// Where each blank-separated piece of the entry ends.
QList<qsizetype> PieceEnds(const QString& entry) {
    QList<qsizetype> ends;
    for (qsizetype i = 1; i <= entry.size(); ++i) {
        const bool pieceEnds = i == entry.size() || IsBlank(entry[i]);
        if (pieceEnds && !IsBlank(entry[i - 1])) ends.append(i);
    }
    return ends;
}

// The program is the entry up to a blank. Windows tries a path with blanks piece by piece
// ("My", then "My Tools\run.sh"), taking the first that names a file; so does this, since such
// entries work there. Without any such file the first piece is the program and fails to start.
void StartCommandLine(const QString& folder, const QString& entry, CStarter& starter) {
    const QList<qsizetype> ends = PieceEnds(entry);
    if (ends.isEmpty()) return;
    qsizetype programEnd = ends.front();
    for (const qsizetype end : ends) {
        if (QFileInfo(PathBelow(folder, entry.left(end))).isFile()) {
            programEnd = end;
            break;
        }
    }
    starter.StartDetached(PathBelow(folder, entry.left(programEnd)),
                          SplitArguments(QStringView(entry).mid(programEnd)));
}

}  // namespace

RunOutcome RunEntry(const QString& folder, const QString& entry, CStarter& starter) {
    const QString tail = Tail(entry);
    if (tail == u"exit") return RunOutcome::Exit;
    if (tail == u".txt" || tail == u".htm") {
        starter.StartDetached(QString::fromLatin1(RUN_DOCUMENT_OPENER), {PathBelow(folder, entry)});
    } else {
        StartCommandLine(folder, entry, starter);
    }
    return RunOutcome::Continue;
}

}  // namespace setupdeck
