/*
 * Walks the first level of one folder and hands each sub-folder's description file, when it is a
 * regular file, to the caller's parser.
 */
#include "quillmoor/documents/internal/ItemDocuments.h"

#include "krcommon/kr_fs.h"

#include <system_error>

void ForEachItemDocument(const CKRString& rStrDirectory, const char* szDocumentName,
                         const std::function<void(const CKRString& rStrFilename)>& fnParse)
{
    const krpath pathDirectory(rStrDirectory.View());
    if (!fs_is_directory(pathDirectory))
        return;
    std::error_code ec;
    // An error from opening or advancing the listing ends the walk quietly; an entry whose type
    // cannot be read is passed over.
    for (bfs::directory_iterator itEntry(pathDirectory, ec); !ec && itEntry != bfs::directory_iterator();
         itEntry.increment(ec))
    {
        std::error_code ecEntry;
        if (!itEntry->is_directory(ecEntry))
            continue;
        const krpath pathDocument = itEntry->path() / szDocumentName;
        if (!fs_is_regular_file(pathDocument))
            continue;
        fnParse(fs_path_text(pathDocument));
    }
}
