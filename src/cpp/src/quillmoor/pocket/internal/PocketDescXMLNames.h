/*
 * Plain C-string constants, declared inline constexpr so every file that includes this header
 * shares one definition without a link clash. Each attribute constant is prefixed with its
 * element's constant name. Equal texts such as "name", "user-id" and "value" stay separate
 * constants, so changing one element's attribute leaves the others untouched.
 */
#pragma once
// The element and attribute names of a pocket descriptor document, shared by its reader and
// writer: one constant per element and one per attribute of each element.

inline constexpr const char* QPDXML_POCKET = "pocket";
inline constexpr const char* QPDXML_POCKET_ID = "id";

// Each element name here is also the ELEMENT_NAME that its handler class passes to the
// CXMLElementParser base.
inline constexpr const char* QPDXML_PRODUCT = "product";
inline constexpr const char* QPDXML_PRODUCT_FILE = "file";
inline constexpr const char* QPDXML_PRODUCT_NAME = "name";
inline constexpr const char* QPDXML_PRODUCT_RELEASE = "release";

// The playable's attributes are those a playable reference writes.
inline constexpr const char* QPDXML_PLAYABLE = "playable";
inline constexpr const char* QPDXML_PLAYABLE_HASH = "hash";
inline constexpr const char* QPDXML_PLAYABLE_OWNER = "owner";
inline constexpr const char* QPDXML_PLAYABLE_TYPE = "type";
inline constexpr const char* QPDXML_PLAYABLE_NAME = "name";
inline constexpr const char* QPDXML_PLAYABLE_VERSION = "version";

// The server address and port are attributes of options, whose handler targets CPocketDesc, not of
// the server element.
inline constexpr const char* QPDXML_OPTIONS = "options";
inline constexpr const char* QPDXML_OPTIONS_LOCALE = "locale";
inline constexpr const char* QPDXML_OPTIONS_SERVER_ADDRESS = "server-address";
inline constexpr const char* QPDXML_OPTIONS_SERVER_PORT = "server-port";

// The server element has no attribute constants; its handler's work lies in its user-join and
// set-attribute children, whose handlers write to a CPD_Server.
inline constexpr const char* QPDXML_SERVER = "server";

inline constexpr const char* QPDXML_USER_JOIN = "user-join";
inline constexpr const char* QPDXML_USER_JOIN_USER_ID = "user-id";
inline constexpr const char* QPDXML_USER_JOIN_NAME = "name";

inline constexpr const char* QPDXML_SET_SERVER_ATTR = "set-server-attribute";
inline constexpr const char* QPDXML_SET_SERVER_ATTR_NAME = "name";
inline constexpr const char* QPDXML_SET_SERVER_ATTR_VALUE = "value";

inline constexpr const char* QPDXML_SET_USER_ATTR = "set-user-attribute";
inline constexpr const char* QPDXML_SET_USER_ATTR_USER_ID = "user-id";
inline constexpr const char* QPDXML_SET_USER_ATTR_NAME = "name";
inline constexpr const char* QPDXML_SET_USER_ATTR_VALUE = "value";

inline constexpr const char* QPDXML_CLIENT = "client";
// This shares its text with the user-id attributes of user-join and set-user-attribute.
inline constexpr const char* QPDXML_CLIENT_USER_ID = "user-id";
inline constexpr const char* QPDXML_CLIENT_WIDTH = "width";
inline constexpr const char* QPDXML_CLIENT_HEIGHT = "height";
inline constexpr const char* QPDXML_CLIENT_FULLSCREEN = "fullscreen";
inline constexpr const char* QPDXML_CLIENT_REFRESH_RATE = "refresh-rate";

inline constexpr const char* QPDXML_SET_CLIENT_ATTR = "set-client-attribute";
inline constexpr const char* QPDXML_SET_CLIENT_ATTR_NAME = "name";
inline constexpr const char* QPDXML_SET_CLIENT_ATTR_VALUE = "value";
