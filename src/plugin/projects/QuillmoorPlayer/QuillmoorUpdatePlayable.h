#pragma once
// The plug-in object for the update MIME type. It streams the update descriptor named by the
// page parameter "data", parses it as it arrives, then follows a librarian petition for the
// content the descriptor points at: first the status of installing it, and the install itself
// once the page asks for it. The page reads the last status through the scripting object.

#include "krcommon/CKRString.h"
#include "krsrc/pluginkit/CPluginObject.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/plugin/CQUDLoader.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianPetitionRequestThread.h"

#include <memory>
#include <mutex>

class CChangeCost;
class CChangeProgress;
class CLibrarianBase;
class CLibrarianReq_Petition;

class QuillmoorUpdatePlayable : public qpk::CPluginObject
{
public:
    // The descriptor stream's internal buffer in the host.
    static constexpr std::size_t STREAM_BUFFER_SIZE = 128 * 1024;
    // The longest descriptor taken. Its pointer and server go whole into one librarian request,
    // which the librarian takes only up to its message limit; a descriptor is a few hundred bytes.
    static constexpr std::uint64_t MAX_DESCRIPTOR_BYTES = JSON_MAX_REQUEST_BYTES;

    QuillmoorUpdatePlayable();
    // Stops the petition thread first: it forgets its petition and calls back no more.
    ~QuillmoorUpdatePlayable() override;

    // Asks for the install rather than the status: restarts a running petition thread with the
    // install request, once; before the descriptor arrives it is only remembered. After a
    // petition thread that could not be made, each call tries the install's thread anew, and
    // the page sees no status until that thread's first one.
    bool StartUpdate();
    // Copies of the last status received; always true.
    bool GetChangeCost(CChangeCost& rCost);
    bool GetChangeProgress(CChangeProgress& rProgress);
    // The descriptor was parsed and a status other than UNKNOWN has arrived.
    bool IsReady();
    // Anything but a finished plan, parsed or not.
    bool ShouldUpdate();
    bool HasFinished();
    bool HasErrors();

    // Runs on the petition thread with this object as its context: keeps a copy of the status.
    static bool ChangePlanStatusCallback(void* pUpdatePlugin, const CChangePlanStatus& objStatus);

    // The port the librarian client connects to; tests point it at a stand-in librarian.
    static void SetLibrarianPort(int nPort);

protected:
    std::shared_ptr<qpk::CScriptObject> createScriptObject() override;

private:
    bool onWindowAttached(const qpk::CPluginEvent& event, qpk::CPluginWindow& window);
    bool onStreamDataArrived(const qpk::CPluginEvent& event, qpk::CBrowserStream& stream);
    // Opens the descriptor stream, once.
    bool Initialize();
    // Makes the librarian client and both requests from the parsed descriptor and starts the
    // thread with the request the page asked for so far.
    bool StartLibrarianThread();
    // A thread that does not start leaves the ERROR status for the page.
    bool StartThreadWith(const std::shared_ptr<CLibrarianReq_Petition>& spRequest);
    ChangeState GetState();

    std::shared_ptr<qpk::CBrowserStream> m_spBrowserStream;
    CKRString m_strStreamURL;
    CQUDLoader m_objQUDLoader;
    bool m_bLoadStarted = false;
    // The stream was over MAX_DESCRIPTOR_BYTES: it was closed and its data is not looked at.
    bool m_bStreamRefused = false;
    bool m_bDescParsed = false;
    bool m_bStartUpdating = false;
    std::shared_ptr<CLibrarianBase> m_spLibrarian;
    std::shared_ptr<CLibrarianReq_Petition> m_spStatusRequest;
    std::shared_ptr<CLibrarianReq_Petition> m_spAuthorizeRequest;
    CLibrarianPetitionRequestThread m_objLibrarianThread;
    // The last petition thread asked for could not be made.
    bool m_bThreadFailed = false;
    std::mutex m_objStatusMutex;
    CChangePlanStatus m_objStatus;
};
