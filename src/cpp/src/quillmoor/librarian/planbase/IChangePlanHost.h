#pragma once
// What a change plan gets from the librarian that runs it: the time-outs, the network flags, the
// content folders, the shared librarian products, the hand-back of the petitions the plan served
// and the report of a fatal error. The librarian implements it; a plan reaches nothing above its
// level in any other way. Main loop only.

#include "krcommon/CKRString.h"

#include <chrono>
#include <memory>

struct CCWClientSettings;
class CContentLocator;
class CLibrarianProduct;
class IPlanPetition;

class IChangePlanHost
{
public:
    using Duration = std::chrono::microseconds;

    virtual ~IChangePlanHost() = default;

    virtual Duration GetPetitionTimeOut() const = 0;
    virtual Duration GetChangePlanTimeOut() const = 0;
    // How the plans' warehouse clients talk to their peers.
    virtual const CCWClientSettings& GetCWClientSettings() const = 0;
    virtual const CContentLocator& GetContentLocator() const = 0;

    // The shared librarian product of that name, loaded when no plan holds it; false (and an
    // empty pointer) when it cannot be loaded.
    virtual bool LoadProduct(std::shared_ptr<CLibrarianProduct>& rSpLibrarianProduct, const CKRString& rStrProduct,
                             unsigned uiFlags) = 0;
    virtual bool ReportFatalError(const CKRString& rStrError) = 0;

    // A petition that timed out while the plan served it goes back to the librarian.
    virtual bool OnPetitionTimedOut(IPlanPetition* pPetition) = 0;
};
