#pragma once
// The module's MIME types and the registration record a host reads.

#include "krsrc/pluginkit/CRegistrationRecord.h"

// The three MIME types, in the module's order.
constexpr const char* SZ_MIME_GAME = "application/x-quillmoor-game";
constexpr const char* SZ_MIME_UPDATE_PLAYABLE = "application/x-quillmoor-update-playable";
constexpr const char* SZ_MIME_VERSION_CHECK = "application/x-quillmoor-version-check";

// Made once; the joined texts come from the rows.
const qpk::CRegistrationRecord& GetPluginRegistration();
