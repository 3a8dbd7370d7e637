#pragma once
// The plug-in object for a MIME type the factory does not serve: always windowed, it opens no
// stream, starts no thread, paints nothing and handles no event.

#include "krsrc/pluginkit/CPluginObject.h"

class QuillmoorPlayer : public qpk::CPluginObject
{
public:
    QuillmoorPlayer();
    ~QuillmoorPlayer() override;

    bool isWindowless() override { return false; }

protected:
    std::shared_ptr<qpk::CScriptObject> createScriptObject() override;
};
