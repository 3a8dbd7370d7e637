/*
 * Escapes the control bytes of peer text one byte at a time and keeps every other byte unchanged.
 */
#include "krcommon/PeerTextForLog.h"

std::string PeerTextForLog(std::string_view svText)
{
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string strEscaped;
    strEscaped.reserve(svText.size());
    for (const char ch : svText)
    {
        const auto uch = static_cast<unsigned char>(ch);
        // Bytes 0x80 and above pass through unchanged, so multibyte UTF-8 sequences stay whole.
        if (uch >= 0x20 && uch != 0x7F)
        {
            strEscaped += ch;
            continue;
        }
        switch (ch)
        {
        case '\n':
            strEscaped += "\\n";
            break;
        case '\r':
            strEscaped += "\\r";
            break;
        case '\t':
            strEscaped += "\\t";
            break;
        default:
            strEscaped += "\\x";
            // The high nibble comes first and the low nibble second, so 0x1B gives \x1B.
            strEscaped += HEX_DIGITS[uch >> 4];
            strEscaped += HEX_DIGITS[uch & 0x0F];
            break;
        }
    }
    return strEscaped;
}
