/* The interface header as a C translation unit sees it: offsets and widths of every field, so
 * the C++ test can hold them against its own reading of the same header. */
#include "quillmoor/pocket/QuillmoorExtension.h"
#include "ExtensionLayoutFields.h"

#include <stddef.h>

_Static_assert(sizeof(bool) == 1, "bool is one byte");
_Static_assert(sizeof(QMChar) == 2, "generation-1 text is UTF-16");

#define QM_C_OFFSET(record, field) offsetof(record, field),
#define QM_C_WIDTH(record, field) sizeof(((record*)0)->field),

static const size_t s_anOffsets[] = {QM_EXTENSION_LAYOUT_FIELDS(QM_C_OFFSET)};
static const size_t s_anWidths[] = {QM_EXTENSION_LAYOUT_FIELDS(QM_C_WIDTH)};

size_t QMExtensionLayoutC(const size_t** ppOffsets, const size_t** ppWidths)
{
    *ppOffsets = s_anOffsets;
    *ppWidths = s_anWidths;
    return sizeof(s_anOffsets) / sizeof(s_anOffsets[0]);
}

#define QM_C_SIZE(record) sizeof(record)
size_t QMExtensionRecordSizeC(int nIndex)
{
    static const size_t anSizes[] = {QM_C_SIZE(QMFuncs), QM_C_SIZE(QM2Funcs), QM_C_SIZE(QXFuncs),
                                     QM_C_SIZE(QX2Funcs), QM_C_SIZE(QXClientData), QM_C_SIZE(QXServerDataV7)};
    return anSizes[nIndex];
}
