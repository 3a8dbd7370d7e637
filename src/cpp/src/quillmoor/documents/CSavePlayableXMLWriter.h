#pragma once
// Writes the save playables of a product into the user's saves folder: one
// "save_playable.xml" in each save's own folder, naming the playable it was saved from and
// holding only what the save adds to it. A file once written is never rewritten.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CKRString.h"
#include "krcommon/CXMLWriter.h"

class CPlayable;
class CProduct;

class CSavePlayableXMLWriter
{
public:
    // Writes every save and auto-save of the product that has no document yet. A save that
    // fails is logged and passed over; false only for a null product.
    static bool WriteSavesDirectory(const CProduct* pProduct, const CKRString& rStrDirectory);
    // Writes the save's document into its save layer's folder, creating the folder when it is
    // missing. An existing document counts as written and is left as it is.
    static bool WriteSavePlayableFile(const CPlayable* pSavePlayable, const CKRString& rStrDirectory);

private:
    explicit CSavePlayableXMLWriter(const CPlayable* pPlayable);

    bool WriteSavePlayable(const CKRString& rStrFilename);
    bool StartSaveDoc(CDataConsumer* pOutputConsumer);
    bool WriteSave();
    bool EndSaveDoc();
    bool WriteSavedFromPlayable(const CPlayable* pPlayable);
    bool WriteSaveParams(const CPlayable* pPlayable);
    bool WriteSaveNames(const CPlayable* pPlayable);
    bool WriteSaveDescriptions(const CPlayable* pPlayable);

    const CPlayable* m_pPlayable;
    CXMLWriter m_objXMLWriter;
};
