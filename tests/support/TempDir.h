#pragma once
// A fresh folder below the test run's temporary root, removed with its contents at the end.

#include <filesystem>
#include <string>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& strName) const { return m_path / strName; }

    // Writes a file (parents created) and returns its path.
    std::filesystem::path WriteFile(const std::string& strRelative, const std::string& strContents) const;
    static std::string ReadFile(const std::filesystem::path& path);

    // The run's root, set up by the test main (HOME and XDG_* point inside it); elsewhere the
    // system's temporary folder.
    static const std::filesystem::path& Root();

private:
    std::filesystem::path m_path;
};
