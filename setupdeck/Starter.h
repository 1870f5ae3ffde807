#pragma once
// Starts a program as a process of its own that the launcher neither waits for nor watches.
// Replaceable so that the choice of what to start can be checked without starting it.

#include <QString>
#include <QStringList>

namespace setupdeck {

class CStarter {
public:
    virtual ~CStarter() = default;
    // The program is run directly with exactly these arguments, never through a shell. A program
    // name without '/' is looked up in PATH. False when it could not be started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

}  // namespace setupdeck
