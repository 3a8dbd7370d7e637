#pragma once
// One game configuration inside a release: owner, type, name, version, parameters,
// localised names and descriptions, and the ordered named layers that make it up. Its hash
// is one SHA-256 over its description and its layers' hashes.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/model/PlayableType.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <map>
#include <memory>
#include <vector>

class CNamedLayer;
class CLayer;
class CPlayableDesc;
class CPlayableRef;
class CRelease;
class CValidationReport;

class CPlayable : public std::enable_shared_from_this<CPlayable>
{
public:
    using LocaleMap = std::map<CKRString, CKRString>;

    static std::shared_ptr<CPlayable> Create(const CKRString& strName, const CQMVersion& objVersion,
                                             const CKRString& strOwner, PlayableType eType,
                                             const std::shared_ptr<CRelease>& spRelease, const CKRString& strHash);
    static std::shared_ptr<CPlayable> Create(const CKRString& strName, const CQMVersion& objVersion,
                                             const CKRString& strOwner, PlayableType eType,
                                             const CKRString& strParameters, const std::shared_ptr<CRelease>& spRelease,
                                             const CKRString& strHash);
    // A copy in the same release sharing the named layers; no times, links or texts.
    std::shared_ptr<CPlayable> Clone() const;
    // A copy in another release, whose product gets the layers it lacks by hash.
    std::shared_ptr<CPlayable> Clone(const std::shared_ptr<CRelease>& spRelease) const;

    std::shared_ptr<CRelease> GetRelease() const;
    // Re-links the playable to the release that now lists it (the link is not owning).
    bool SetRelease(const std::shared_ptr<CRelease>& spRelease);
    bool GetPlayableDesc(CPlayableDesc& rDesc) const;
    // A hash reference when the hash is known, else a name reference; empty without a release.
    std::shared_ptr<CPlayableRef> CreateRef() const;

    const CKRString& GetHash() const { return m_strHash; }
    const CKRString& GetName() const { return m_strName; }
    const CQMVersion& GetVersion() const { return m_objVersion; }
    const CKRString& GetOwner() const { return m_strOwner; }
    PlayableType GetType() const { return m_eType; }
    const CKRString& GetParameters() const { return m_strParameters; }
    const std::vector<std::shared_ptr<CNamedLayer>>& GetLayers() const { return m_vecLayers; }
    const LocaleMap& GetLocalizedNames() const { return m_mapNames; }
    const LocaleMap& GetLocalizedDescriptions() const { return m_mapDescriptions; }

    bool SetParameters(const CKRString& strParameters);
    // The create time in the ISO basic form ("20261214T100304", a ".ffffff" fraction only
    // when not zero), or "not-a-date-time" when never set.
    CKRString GetCreateTimeString() const;
    // The create time itself (not-a-date-time when never set), for ordering saves by age.
    const boost::posix_time::ptime& GetCreateTime() const { return m_timeCreate; }
    bool SetCreateTime(const CKRString& strTime);
    // Now, in whole seconds of UTC.
    bool SetCreateTimeToNow();
    bool AddLocalizedName(const CKRString& strLocale, const CKRString& strName);
    bool AddLocalizedDescription(const CKRString& strLocale, const CKRString& strDescription);
    bool GetLocalizedName(const CKRString& strLocale, CKRString& rStrName) const;
    bool GetLocalizedDescription(const CKRString& strLocale, CKRString& rStrDescription) const;
    bool AddLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer);
    bool RemoveLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer);

    bool SetSavedFromPlayableHash(const CKRString& strHash);
    bool SetSavedFromPlayable(const std::shared_ptr<CPlayable>& spPlayable);
    bool ResolveSavedFromPlayable();
    CKRString GetSavedFromPlayableHash() const;
    const std::shared_ptr<CPlayable>& GetSavedFromPlayable() const { return m_spSavedFromPlayable; }
    // The client playable, or this playable when it runs as its own client.
    std::shared_ptr<CPlayable> GetClientPlayable();
    bool ResetClientPlayable();
    // Lets go of the saved-from and client playables, keeping the saved-from hash, so that
    // playables naming each other never keep each other alive. The owning release calls it.
    void ReleasePlayableLinks();
    std::shared_ptr<CNamedLayer> GetNamedSaveLayer() const;
    std::shared_ptr<CLayer> GetSaveLayer() const;

    bool ComputeHash(CKRString& rStrHash) const;
    bool UpdateHash();
    bool Validate(CValidationReport& rOutput) const;
    bool ValidateWithoutLayers(CValidationReport& rOutput) const;
    // Takes over another reading of the same playable, layers from this release by name.
    bool UpdatePlayable(const std::shared_ptr<CPlayable>& spPlayable);
    // The file of the release's game extension among the layers, preferring the layer named
    // "Bin"; the name is tried with and without a "lib" prefix.
    bool GetExtensionPath(CKRString& rStrPath) const;

private:
    CPlayable() = default;

    std::weak_ptr<CRelease> m_wpRelease;
    CKRString m_strHash;
    CKRString m_strName;
    CQMVersion m_objVersion;
    CKRString m_strOwner;
    PlayableType m_eType = PLAYABLE_TYPE_COUNT;
    boost::posix_time::ptime m_timeCreate; // not-a-date-time until set
    CKRString m_strSavedFromPlayableHash;
    std::shared_ptr<CPlayable> m_spSavedFromPlayable;
    std::shared_ptr<CPlayable> m_spClientPlayable;
    CKRString m_strParameters;
    std::vector<std::shared_ptr<CNamedLayer>> m_vecLayers;
    LocaleMap m_mapDescriptions;
    LocaleMap m_mapNames;
};
