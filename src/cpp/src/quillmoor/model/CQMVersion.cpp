#include "quillmoor/model/CQMVersion.h"

CQMVersion::CQMVersion(const CKRString& strVersion) : m_strVersion(strVersion)
{
}
