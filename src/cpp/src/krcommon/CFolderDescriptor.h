#pragma once
// One folder held open, so that the files in it are opened or made by their names alone: one
// lookup where a whole path would take one per folder on its way. A folder is opened without
// following a symbolic link, so what the descriptor holds is the real folder.

class CFolderDescriptor
{
public:
    CFolderDescriptor() = default;
    ~CFolderDescriptor() { Close(); }
    CFolderDescriptor(const CFolderDescriptor&) = delete;
    CFolderDescriptor& operator=(const CFolderDescriptor&) = delete;

    // Holds the folder szName in the folder open as nDirFd (AT_FDCWD: a path from the working
    // folder), closing what was held. A link or anything but a folder fails; false, closed, with
    // errno on failure.
    bool OpenAt(int nDirFd, const char* szName);
    // Holds the held folder's sub-folder szName instead, as OpenAt does.
    bool Descend(const char* szName);
    bool IsOpen() const { return m_nFd >= 0; }
    int Get() const { return m_nFd; }
    void Close();

private:
    int m_nFd = -1;
};
