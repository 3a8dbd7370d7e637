/*
 * Builds fixed sample values for the request tests: a release product reference, connection data
 * with proxy credentials, and a save description. Each function returns a new value on every call,
 * so a test can change what it gets without touching other tests.
 */
#pragma once
// Sample contents for the requests' tests.

#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"

inline CCWProductRef SampleRef()
{
    return CCWProductRef::CreateRelease(CKRString("Game"), CQMVersion(CKRString("1.2")));
}

inline CCWConnectData SampleConnect()
{
    return CCWConnectData(CKRString("cw.example"), 8443, CProxyCredentials(CKRString("ann"), CKRString("pw")));
}

inline CSavePlayableDesc SampleSave()
{
    // The inner description is built first because the save description takes it as its first
    // argument, ahead of the save's own text fields and path list.
    const CPlayableDesc objDesc(CKRString("Game"), CQMVersion(CKRString("1.2")), CKRString(), CKRString("me"),
                                PLAYABLE_TYPE_SAVE, CKRString("Slot1"), CQMVersion(CKRString("3")));
    return CSavePlayableDesc(objDesc, CKRString("p=1"), CKRString("run"), CKRString("from"), CKRString("/tmp/s"),
                             {CKRString("/keep")}, CKRString("en"), CKRString("My save"), CKRString("desc"));
}
