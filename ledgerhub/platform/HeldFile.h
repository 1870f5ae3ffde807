#pragma once
// A file kept open so that it cannot be freed, and so that whether a path still names that very
// file can be told later: a file deleted and made again under the same name may take over the
// freed inode number, never one that is still open. Used by one thread at a time.

#include <string>

namespace ledgerhub::platform {

class CHeldFile {
public:
    // Holds the regular file at path (not through a final link, never waiting on a FIFO);
    // nothing when there is none.
    explicit CHeldFile(const std::string& path);
    ~CHeldFile();
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;

    bool Held() const { return m_handle >= 0; }
    // True while path names the held file itself.
    bool IsNamedBy(const std::string& path) const;

private:
    int m_handle = -1;
};

}  // namespace ledgerhub::platform
