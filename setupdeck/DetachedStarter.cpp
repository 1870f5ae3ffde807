/*
 * Starts programs through QProcess so that they outlive the launcher; false means failure.
 */
#include "setupdeck/DetachedStarter.h"

#include <QProcess>

namespace setupdeck {

bool CDetachedStarter::StartDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

}  // namespace setupdeck
