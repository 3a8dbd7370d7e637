/*
 * Defines the type texts of the messages that carry nothing but their type field.
 */
#include "quillmoor/plugin/CGCMsg_Signals.h"

const CKRString CGCMsg_Pong::MSG_TYPE("pong");
const CKRString CGCMsg_Quit::MSG_TYPE("quit");
const CKRString CGCMsg_ClientLaunched::MSG_TYPE("client_launched");
const CKRString CGCMsg_Ping::MSG_TYPE("ping");
const CKRString CGCMsg_PocketStarted::MSG_TYPE("pocket_started");
