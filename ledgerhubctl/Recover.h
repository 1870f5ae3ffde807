#pragma once
// ledgerhubctl recover: a freshly installed server brought back from the mirror of the one whose
// disk died. The settings and the schedule the mirror keeps go to the running console, the
// mirror's backups into its backup root with their dates, and each store's newest backup that
// drills sound is restored through the console as a client's restore is. What was done is
// printed. One thread.

#include <ostream>
#include <string>

#include "ledgerhubctl/Options.h"

namespace ledgerhub::ctl {

class CRecover {
public:
    CRecover(const Options& options, std::ostream& out, std::ostream& errors);

    // The exit code: kExitOk when each store with a backup on the mirror has one restored or
    // had its newest in the backup root already.
    int Run(const std::string& mirrorRoot);

private:
    const Options& m_options;
    std::ostream& m_out;
    std::ostream& m_errors;
};

}  // namespace ledgerhub::ctl
