#pragma once
// The private folder that holds the slot files of the cross-process semaphores. It depends on
// the user id alone, so every process of the user meets the same files.

#include "krcommon/kr_fs.h"

#include <sys/types.h>

// The lock folder of this process, created when missing (mode 0700). False when it cannot be
// made or is not a folder of the user's own that only the user can enter.
bool GetLockFolder(krpath& rPathFolder);

// "<runtime base>/quillmoor-locks" when the runtime base (/run/user/<uid>) is a folder owned
// by the user, else "<temporary base>/quillmoor-locks-<uid>" (/tmp). Does not create it.
krpath ChooseLockFolder(const krpath& pathRuntimeBase, const krpath& pathTemporaryBase, uid_t nUserId);

// Makes the folder when missing and checks it: a real folder (not a link), owned by the user,
// closed to group and others.
bool PrepareLockFolder(const krpath& pathFolder, uid_t nUserId);

// The folder GetLockFolder uses instead of the real one (start-up settings set it); empty for the
// real one.
void OverrideLockFolder(const krpath& pathFolder);
