#pragma once
// The real starter: a detached process in the launcher's current folder.

#include "setupdeck/Starter.h"

namespace setupdeck {

class CDetachedStarter : public CStarter {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override;
};

}  // namespace setupdeck
