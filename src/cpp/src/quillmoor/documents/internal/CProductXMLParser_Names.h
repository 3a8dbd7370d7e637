#pragma once
// The element and attribute names of the product document, one constant per occurrence,
// shared by its reader and its two writers so the three never drift apart.

// <product name>
extern const char* const PRODUCTXML_PRODUCT;
extern const char* const PRODUCTXML_PRODUCT_NAME;
// <release version updating>
extern const char* const PRODUCTXML_RELEASE;
extern const char* const PRODUCTXML_RELEASE_VERSION;
extern const char* const PRODUCTXML_RELEASE_UPDATING;
// <extension-path>
extern const char* const PRODUCTXML_EXTENSIONPATH;
// release <layer name directory hash size>
extern const char* const PRODUCTXML_LAYER;
extern const char* const PRODUCTXML_LAYER_NAME;
extern const char* const PRODUCTXML_LAYER_DIRECTORY;
extern const char* const PRODUCTXML_LAYER_HASH;
extern const char* const PRODUCTXML_LAYER_SIZE;
// <locale name value>
extern const char* const PRODUCTXML_LOCALE;
extern const char* const PRODUCTXML_LOCALE_NAME;
extern const char* const PRODUCTXML_LOCALE_VALUE;
// <playable hash owner type name version create-time>
extern const char* const PRODUCTXML_PLAYABLE;
extern const char* const PRODUCTXML_PLAYABLE_HASH;
extern const char* const PRODUCTXML_PLAYABLE_OWNER;
extern const char* const PRODUCTXML_PLAYABLE_TYPE;
extern const char* const PRODUCTXML_PLAYABLE_NAME;
extern const char* const PRODUCTXML_PLAYABLE_VERSION;
extern const char* const PRODUCTXML_PLAYABLE_CREATETIME;
// playable <name locale>
extern const char* const PRODUCTXML_NAME;
extern const char* const PRODUCTXML_NAME_LOCALE;
// playable <description locale>
extern const char* const PRODUCTXML_DESCRIPTION;
extern const char* const PRODUCTXML_DESCRIPTION_LOCALE;
// playable <client-playable hash>
extern const char* const PRODUCTXML_CLIENTPLAYABLE;
extern const char* const PRODUCTXML_CLIENTPLAYABLE_HASH;
// playable <parameters>
extern const char* const PRODUCTXML_PARAMETERS;
// playable <layer name>
extern const char* const PRODUCTXML_PLAYABLE_LAYER;
extern const char* const PRODUCTXML_PLAYABLE_LAYER_NAME;
