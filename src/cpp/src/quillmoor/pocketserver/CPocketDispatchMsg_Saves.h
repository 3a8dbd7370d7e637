#pragma once
// The messages of the save road: "pocket_saving" when a save begins, "pocket_saved" and
// "pocket_suspended" with the new playable's hash and folder when a save or a suspend ends.

#include "quillmoor/pocketserver/CPocketDispatchMessage.h"

class CPocketDispatchMsg_PocketSaving : public CPocketDispatchMessage
{
public:
    static std::shared_ptr<CPocketDispatchMsg_PocketSaving> Create();

    const char* GetTypeName() const override { return "pocket_saving"; }
};

class CPocketDispatchMsg_PocketSaved : public CPocketDispatchMessage
{
public:
    CPocketDispatchMsg_PocketSaved(const CKRString& strHash, const CKRString& strPath)
        : m_strPlayableHash(strHash), m_strPlayablePath(strPath)
    {
    }
    static std::shared_ptr<CPocketDispatchMsg_PocketSaved> Create(const CKRString& rStrPlayableHash,
                                                                 const CKRString& rStrPlayablePath);

    const char* GetTypeName() const override { return "pocket_saved"; }
    // "pocket_saved message (save <playable hash>)".
    CKRString DescribeForLog() const override;
    bool ToJSON(CJSONObject& rMsg) const override;

private:
    CKRString m_strPlayableHash;
    CKRString m_strPlayablePath;
};

class CPocketDispatchMsg_PocketSuspended : public CPocketDispatchMessage
{
public:
    CPocketDispatchMsg_PocketSuspended(const CKRString& strHash, const CKRString& strPath)
        : m_strPlayableHash(strHash), m_strPlayablePath(strPath)
    {
    }
    static std::shared_ptr<CPocketDispatchMsg_PocketSuspended> Create(const CKRString& rStrPlayableHash,
                                                                     const CKRString& rStrPlayablePath);

    const char* GetTypeName() const override { return "pocket_suspended"; }
    // "pocket_suspended message (save <playable hash>)".
    CKRString DescribeForLog() const override;
    bool ToJSON(CJSONObject& rMsg) const override;
    // Once the peer has it, the server exits: its game server stops and the listen loop ends.
    bool PostSendExecute(CPocketServer* pPocketServer) override;

private:
    CKRString m_strPlayableHash;
    CKRString m_strPlayablePath;
};
