#pragma once
// JSON member names that several of the pocket server's messages and documents share (its start
// information, its commands and the pocket information in memcached). "product_name" and
// "playable_hash" are the protocol's own (CCWProductRef.h).

inline constexpr const char SZ_LOCALE[] = "locale";
inline constexpr const char SZ_PUBLIC_ADDRESS[] = "public_address";
inline constexpr const char SZ_USER_NAME[] = "user_name";
inline constexpr const char SZ_SESSION_TOKEN[] = "session_token";
