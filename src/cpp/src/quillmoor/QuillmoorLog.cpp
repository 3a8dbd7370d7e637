/*
 * Defines the library's channel and the librarian program's channel.
 */
#include "quillmoor/QuillmoorLog.h"

CLogChannel QUILLMOOR("Quillmoor", 7);
CLogChannel CONTENT_LIBRARIAN("Content Librarian", 7);
