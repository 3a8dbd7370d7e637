#pragma once
// The answer of a lock attempt that does not wait for another holder.

enum LockAttemptResult : int
{
    LOCK_ATTEMPT_ERROR = 0,
    LOCK_ATTEMPT_LOCKED = 1,
    LOCK_ATTEMPT_BUSY = 2, // held elsewhere
};
