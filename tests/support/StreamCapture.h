#pragma once
// Captures what is written to a standard stream (by descriptor) while it lives.

#include <string>

class StreamCapture
{
public:
    explicit StreamCapture(int nFd); // STDOUT_FILENO or STDERR_FILENO
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Stops capturing (once) and returns everything written.
    std::string Finish();

private:
    int m_nFd;
    int m_nSavedFd = -1;
    int m_nTempFd = -1;
    std::string m_strCaptured;
};
