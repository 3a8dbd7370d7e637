#include "quillmoor/QuillmoorLog.h"

CLogChannel QUILLMOOR("Quillmoor", 7);
