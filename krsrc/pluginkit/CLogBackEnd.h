#pragma once
// The kit log back end: where the host layer's own lines go (module start, instances, streams,
// windows, and the host's own events). The module supplies it; its threshold decides what is
// written. Any thread may write.

namespace qpk {

class CLogBackEnd
{
public:
    virtual ~CLogBackEnd() = default;

    // Reads the threshold anew; called on the first load and whenever a plug-in object is made.
    virtual void startLogging() = 0;
    // Switches the lines off until logging is started again.
    virtual void stopLogging() = 0;

    // szSource names the part of the host that writes (a short word); szFile, nLine and
    // szFunction are the call site's.
    virtual void writeTrace(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                            const char* szFunction) = 0;
    virtual void writeInfo(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                           const char* szFunction) = 0;
    virtual void writeWarn(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                           const char* szFunction) = 0;
};

// A back end over any output class with these five operations of the same names.
template <typename TOutput>
class CLogBackEndOf final : public CLogBackEnd
{
public:
    void startLogging() override { m_objOutput.startLogging(); }
    void stopLogging() override { m_objOutput.stopLogging(); }
    void writeTrace(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                    const char* szFunction) override
    {
        m_objOutput.writeTrace(szSource, szMessage, szFile, nLine, szFunction);
    }
    void writeInfo(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                   const char* szFunction) override
    {
        m_objOutput.writeInfo(szSource, szMessage, szFile, nLine, szFunction);
    }
    void writeWarn(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                   const char* szFunction) override
    {
        m_objOutput.writeWarn(szSource, szMessage, szFile, nLine, szFunction);
    }

    TOutput& getOutput() { return m_objOutput; }

private:
    TOutput m_objOutput;
};

} // namespace qpk
